// mux: multiplexes elementary-stream files into one MP4 file with the zoltmux filter.
//
//   mux [options] -o out.mp4 video.h264 audio.aac ...
//
// It shows the whole of what a host does: create the filter through COM, put it in a filter graph
// with one source filter per input and a file writer behind it, change its settings through
// IModuleConfig, show the filter's and a pin's property pages on request, run the graph until it
// completes, and say in words what failed.
#include <dshow.h>
#include <olectl.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include <wrl/client.h>

#include "filters/ElementaryStream.h"
#include "filters/FreePin.h"
#include "filters/StreamSource.h"
#include "filters/StreamWriter.h"
#include "zoltmux.h"

using example::FreePin;
using Microsoft::WRL::ComPtr;

namespace {

// How long the graph may take to write the file before the host gives up.
constexpr long kCompletionTimeoutMs = 10 * 60 * 1000;

constexpr wchar_t kUsage[] =
    L"usage: mux [options] -o OUTPUT.mp4 INPUT...\n"
    L"  INPUT               an H.264 Annex B stream (.h264, .264) or AAC in ADTS (.aac)\n"
    L"  -o, --output FILE   the MP4 file to write\n"
    L"  --fps RATE          frames per second of the H.264 inputs (default 25)\n"
    L"  --index-first       put the index (moov) in front of the media data\n"
    L"  --filter-writes     let the filter write the file itself (its \"File Name\" setting)\n"
    L"                      instead of through a file writer filter behind it\n"
    L"  --module PATH       load the filter from this zoltmux.ax rather than from the\n"
    L"                      registered one\n"
    L"  --properties        before running, show the filter's property pages and then those\n"
    L"                      of its first input pin; their settings apply to this run\n";

struct Options {
    std::vector<std::wstring> inputs;
    std::wstring output;
    std::wstring module;
    double frame_rate = example::kDefaultFrameRate;
    bool index_first = false;
    bool filter_writes = false;
    bool properties = false;
};

// `<control.h>` declares IMediaControl and IMediaEvent without __uuidof, so every query here
// names its IID; this gives the matching out-pointer.
template <class T>
void** Out(ComPtr<T>& pointer) {
    return reinterpret_cast<void**>(pointer.ReleaseAndGetAddressOf());
}

// The system's text for a result, or for a DirectShow one (VFW_E_...) the text that quartz.dll
// carries.
std::wstring Describe(HRESULT result) {
    static const HMODULE quartz = LoadLibraryW(L"quartz.dll");
    wchar_t* text = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                  FORMAT_MESSAGE_IGNORE_INSERTS | (quartz ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    const DWORD length = FormatMessageW(flags, quartz, static_cast<DWORD>(result), 0,
                                        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring description = length > 0 ? std::wstring(text, length) : L"no description known";
    LocalFree(text);
    while (!description.empty() && iswspace(description.back())) {
        description.pop_back();
    }
    return description;
}

// Prints what failed and gives true when `result` is a failure.
bool Failed(HRESULT result, const std::wstring& what) {
    if (SUCCEEDED(result)) {
        return false;
    }
    fwprintf(stderr, L"mux: %ls failed: 0x%08lX, %ls\n", what.c_str(),
             static_cast<unsigned long>(result), Describe(result).c_str());
    return true;
}

bool ParseOptions(const std::vector<std::wstring>& arguments, Options* options) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if ((argument == L"-o" || argument == L"--output") && has_value) {
            options->output = arguments[++i];
        } else if (argument == L"--fps" && has_value) {
            options->frame_rate = _wtof(arguments[++i].c_str());
        } else if (argument == L"--module" && has_value) {
            options->module = arguments[++i];
        } else if (argument == L"--index-first") {
            options->index_first = true;
        } else if (argument == L"--filter-writes") {
            options->filter_writes = true;
        } else if (argument == L"--properties") {
            options->properties = true;
        } else if (!argument.empty() && argument[0] == L'-') {
            return false;
        } else {
            options->inputs.push_back(argument);
        }
    }
    return !options->inputs.empty() && !options->output.empty() && options->frame_rate > 0;
}

// Creates the filter: the registered class through CoCreateInstance, or the class from a module
// file through its DllGetClassObject, which needs no registration. Such a module stays loaded
// for the rest of the process, since its objects may live as long.
HRESULT CreateMultiplexer(const std::wstring& module, ComPtr<IBaseFilter>* filter) {
    if (module.empty()) {
        return CoCreateInstance(CLSID_ZoltMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                Out(*filter));
    }
    const HMODULE library = LoadLibraryW(module.c_str());
    if (library == nullptr) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // GetProcAddress gives a generic function pointer; a cast through void* gives it its type.
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    if (get_class_object == nullptr) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    ComPtr<IClassFactory> factory;
    if (const HRESULT result = get_class_object(CLSID_ZoltMux, IID_IClassFactory, Out(factory));
        FAILED(result)) {
        return result;
    }
    return factory->CreateInstance(nullptr, IID_IBaseFilter, Out(*filter));
}

// Shows the pages that `object` lists in the system's property frame, until the user closes it.
bool ShowPropertyPages(IUnknown* object, const wchar_t* caption) {
    ComPtr<ISpecifyPropertyPages> specify;
    CAUUID pages{};
    if (Failed(object->QueryInterface(IID_ISpecifyPropertyPages, Out(specify)),
               std::wstring(L"asking ") + caption + L" for its pages") ||
        Failed(specify->GetPages(&pages), std::wstring(L"listing the pages of ") + caption)) {
        return false;
    }
    const HRESULT shown = OleCreatePropertyFrame(nullptr, 0, 0, caption, 1, &object, pages.cElems,
                                                 pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
    CoTaskMemFree(pages.pElems);
    return !Failed(shown, std::wstring(L"showing the pages of ") + caption);
}

// Sets the settings that this host relies on, all of them every time: the filter keeps its
// settings per host program in the registry, so what an earlier run chose would otherwise stay.
// A set changes a pending value; the commit makes the values effective together.
bool ApplySettings(IModuleConfig* config, const Options& options) {
    VARIANT index_first{};
    index_first.vt = VT_I4;
    index_first.lVal = options.index_first ? 1 : 0;
    if (Failed(config->SetValue(&ZOLTMUX_IndexAtBeginning, &index_first),
               L"setting \"Index at begining\"")) {
        return false;
    }
    const std::wstring own_file =
        options.filter_writes ? std::filesystem::absolute(options.output).wstring() : L"";
    VARIANT file_name{};
    file_name.vt = VT_BSTR;
    file_name.bstrVal = SysAllocString(own_file.c_str());
    const HRESULT set = config->SetValue(&ZOLTMUX_FileName, &file_name);
    VariantClear(&file_name);
    return !Failed(set, L"setting \"File Name\"") &&
           !Failed(config->CommitChanges(nullptr), L"committing the settings");
}

int Multiplex(const Options& options) {
    ComPtr<IGraphBuilder> graph;
    if (Failed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                Out(graph)),
               L"creating the filter graph")) {
        return 1;
    }
    ComPtr<IBaseFilter> mux;
    ComPtr<IModuleConfig> config;
    if (const HRESULT created = CreateMultiplexer(options.module, &mux);
        Failed(created, L"creating the multiplexer filter")) {
        if (created == REGDB_E_CLASSNOTREG) {
            fputws(
                L"mux: the filter is not registered: run regsvr32 zoltmux.ax, or name the "
                L"module with --module\n",
                stderr);
        }
        return 1;
    }
    if (Failed(mux->QueryInterface(IID_PPV_ARGS(&config)), L"asking for IModuleConfig") ||
        !ApplySettings(config.Get(), options) ||
        Failed(graph->AddFilter(mux.Get(), L"MP4 multiplexer"), L"adding the multiplexer")) {
        return 1;
    }

    // One source per input, each connected straight to the multiplexer's free input pin.
    for (const std::wstring& input : options.inputs) {
        std::optional<example::ElementaryStream> stream =
            example::LoadElementaryStream(input, options.frame_rate);
        if (!stream) {
            fwprintf(stderr, L"mux: %ls is not an H.264 (.h264) or ADTS (.aac) stream\n",
                     input.c_str());
            return 1;
        }
        fwprintf(stderr, L"mux: %ls: %zu units\n", input.c_str(), stream->units.size());
        const ComPtr<IBaseFilter> source = example::StreamSource::Create(std::move(*stream));
        if (Failed(graph->AddFilter(source.Get(), input.c_str()), L"adding " + input) ||
            Failed(graph->ConnectDirect(FreePin(source.Get(), PINDIR_OUTPUT).Get(),
                                        FreePin(mux.Get(), PINDIR_INPUT).Get(), nullptr),
                   L"connecting " + input + L" to the multiplexer")) {
            return 1;
        }
    }

    // Without "File Name" the bytes leave through the output pin into a writer that gives the
    // multiplexer an IStream over the file. (The system's File Writer offers none.)
    ComPtr<IBaseFilter> writer;
    if (!options.filter_writes) {
        writer = example::StreamWriter::Create();
        ComPtr<IFileSinkFilter> sink;
        if (Failed(writer->QueryInterface(IID_IFileSinkFilter, Out(sink)), L"asking the writer") ||
            Failed(sink->SetFileName(options.output.c_str(), nullptr),
                   L"opening " + options.output) ||
            Failed(graph->AddFilter(writer.Get(), L"Writer"), L"adding the writer") ||
            Failed(graph->ConnectDirect(FreePin(mux.Get(), PINDIR_OUTPUT).Get(),
                                        FreePin(writer.Get(), PINDIR_INPUT).Get(), nullptr),
                   L"connecting the multiplexer to the writer")) {
            return 1;
        }
    }

    if (options.properties) {
        ComPtr<IPin> input;
        if (!ShowPropertyPages(mux.Get(), L"MP4 multiplexer") ||
            Failed(mux->FindPin(L"Input 0", &input), L"finding the first input pin") ||
            !ShowPropertyPages(input.Get(), L"Input 0")) {
            return 1;
        }
    }

    // Run until every renderer has reported completion: the writer, or the multiplexer itself
    // when it writes its own file.
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (Failed(graph->QueryInterface(IID_IMediaControl, Out(control)),
               L"asking for IMediaControl") ||
        Failed(graph->QueryInterface(IID_IMediaEvent, Out(events)), L"asking for IMediaEvent") ||
        Failed(control->Run(), L"running the graph")) {
        return 1;
    }
    long code = 0;
    const HRESULT waited = events->WaitForCompletion(kCompletionTimeoutMs, &code);
    // Stopping finishes the file if the run did not.
    const HRESULT stopped = control->Stop();
    if (waited == E_ABORT) {
        fwprintf(stderr, L"mux: the graph did not complete within %ld s\n",
                 kCompletionTimeoutMs / 1000);
        return 1;
    }
    if (Failed(waited, L"waiting for the graph") || Failed(stopped, L"stopping the graph")) {
        return 1;
    }
    if (code != EC_COMPLETE) {
        fwprintf(stderr, L"mux: the graph ended with event 0x%lX instead of completing\n", code);
        return 1;
    }
    fwprintf(stderr, L"mux: wrote %ls\n", options.output.c_str());
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(argv + (count > 0 ? 1 : 0), argv + count);
    LocalFree(argv);
    Options options;
    if (!ParseOptions(arguments, &options)) {
        fputws(kUsage, stderr);
        return 2;
    }
    // The property frame is a window of this thread, which then needs a single-threaded
    // apartment; the graph runs on threads of its own either way.
    const DWORD apartment = options.properties ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    if (Failed(CoInitializeEx(nullptr, apartment), L"starting COM")) {
        return 1;
    }
    // Everything COM is released inside Multiplex, before COM ends.
    const int status = Multiplex(options);
    CoUninitialize();
    return status;
}
