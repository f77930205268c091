/*
 * Builds and drives a DirectShow graph in the test's process. The multiplexer comes straight from
 * the module's own class factory, sources are connected to its inputs, and a writer may be
 * connected to its output. Callers hold COM open around the graph, connect the filters, run it,
 * wait for its completion event and then stop it. Setup errors are recorded as test failures or
 * handed back as an HRESULT, while a separate thread can end a hung process.
 */
#include "module/MuxGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "filters/StreamWriter.h"
#include "platform/Result.h"

namespace test {

std::wstring ModulePath() {
    // Wine shows the Unix root as drive Z:.
    std::wstring path = L"Z:" + Wide(ZOLTMUX_MODULE);
    // "/build/a.dll" has become "Z:/build/a.dll" and leaves here as "Z:\build\a.dll".
    std::ranges::replace(path, L'/', L'\\');
    return path;
}

// Both pointers stay null when the load fails, and one stays null when its export is absent, so
// callers test them before use. No FreeLibrary matches the load, which keeps the pointers valid
// afterwards.
ModuleExports LoadModule() {
    const HMODULE module = LoadLibraryW(ModulePath().c_str());
    ModuleExports exports;
    if (module != nullptr) {
        // GetProcAddress gives a generic function pointer; a cast through void* gives its type.
        exports.get_class_object = reinterpret_cast<decltype(exports.get_class_object)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        exports.can_unload_now = reinterpret_cast<decltype(exports.can_unload_now)>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    }
    return exports;
}

// Widens byte by byte without decoding, so the text has to be ASCII: a two-byte UTF-8 letter would
// become two wide characters.
std::wstring Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

ComScope::ComScope() {
    // SUCCEEDED also accepts S_FALSE, the answer on a thread that already has COM; that call too
    // needs its CoUninitialize.
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
}

ComScope::~ComScope() {
    CoUninitialize();
}

Watchdog::Watchdog(std::chrono::seconds limit, std::string what)
    : thread_([this, limit, what = std::move(what)] {
          std::unique_lock lock(mutex_);
          // The predicate covers spurious wake-ups and a scope that is left before this wait
          // begins.
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
              std::fprintf(stderr, "DEADLOCK: %s did not end within %lld s\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              // _Exit runs no destructors, which could block on the same deadlock.
              std::_Exit(EXIT_FAILURE);
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    done_cv_.notify_all();
    // Destroying a thread that is still joinable would call std::terminate.
    thread_.join();
}

MuxGraph::MuxGraph() {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               Out(graph_)),
              S_OK);
    const ModuleExports module = LoadModule();
    if (module.get_class_object == nullptr) {
        ADD_FAILURE() << "cannot load the module";
        return;
    }
    ComPtr<IClassFactory> factory;
    // Asking the export directly needs no registration of the module.
    EXPECT_EQ(module.get_class_object(CLSID_ZoltMux, IID_IClassFactory, Out(factory)), S_OK);
    if (!factory || FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, Out(mux_)))) {
        ADD_FAILURE() << "cannot create the filter";
        // ADD_FAILURE does not leave the constructor; without this return the next line would use
        // a null mux_.
        return;
    }
    EXPECT_EQ(mux_->QueryInterface(IID_PPV_ARGS(&config_)), S_OK);
    // The plain layout, with the index at the end.
    VARIANT off{};
    off.vt = VT_I4;
    off.lVal = 0;
    EXPECT_EQ(SetSetting(ZOLTMUX_IndexAtBeginning, off), S_OK);
    EXPECT_EQ(SetSetting(ZOLTMUX_FragmentedIndex, off), S_OK);
    EXPECT_EQ(SetFileName(""), S_OK);
    EXPECT_EQ(graph_->AddFilter(mux_.Get(), L"Multiplexer"), S_OK);
}

HRESULT MuxGraph::SetSetting(const GUID& id, VARIANT value) {
    const HRESULT set = config_->SetValue(&id, &value);
    if (FAILED(set)) {
        return set;
    }
    return config_->CommitChanges(nullptr);
}

HRESULT MuxGraph::SetFileName(const std::string& path) {
    VARIANT name{};
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(Wide(path).c_str());
    HRESULT result = config_->SetValue(&ZOLTMUX_FileName, &name);
    // Frees the BSTR whether or not SetValue succeeded, since the caller still owns it.
    VariantClear(&name);
    if (SUCCEEDED(result)) {
        result = config_->CommitChanges(nullptr);
    }
    return result;
}

example::StreamSource* MuxGraph::AddSource(const std::string& path) {
    std::optional<example::ElementaryStream> stream = example::LoadElementaryStream(path);
    if (!stream) {
        ADD_FAILURE() << "cannot read " << path;
        return nullptr;
    }
    return AddSource(std::move(*stream), path);
}

example::StreamSource* MuxGraph::AddSource(example::ElementaryStream stream,
                                           const std::string& name) {
    ComPtr<IBaseFilter> source = example::StreamSource::Create(std::move(stream));
    // The source joins the graph first, because ConnectDirect works only between filters of the
    // same graph.
    EXPECT_EQ(graph_->AddFilter(source.Get(), Wide(name).c_str()), S_OK);
    EXPECT_EQ(ConnectToMux(FreePin(source.Get(), PINDIR_OUTPUT).Get()), S_OK) << name;
    filters_.push_back(source);
    // The graph holds the filter; the pointer stays good while this graph lives.
    return static_cast<example::StreamSource*>(source.Get());
}

HRESULT MuxGraph::ConnectToMux(IPin* output) {
    // ConnectDirect puts no other filter in between, and the null type leaves the format to the
    // two pins. FreePin's result lives until the call ends.
    return graph_->ConnectDirect(output, FreePin(mux_.Get(), PINDIR_INPUT).Get(), nullptr);
}

HRESULT MuxGraph::AddWriter(const std::string& path) {
    ComPtr<IBaseFilter> writer = example::StreamWriter::Create();
    ComPtr<IFileSinkFilter> sink;
    PASS_IF_FAILED(writer->QueryInterface(IID_IFileSinkFilter, Out(sink)));
    PASS_IF_FAILED(sink->SetFileName(Wide(path).c_str(), nullptr));
    PASS_IF_FAILED(graph_->AddFilter(writer.Get(), L"Writer"));
    filters_.push_back(writer);
    return graph_->ConnectDirect(FreePin(mux_.Get(), PINDIR_OUTPUT).Get(),
                                 FreePin(writer.Get(), PINDIR_INPUT).Get(), nullptr);
}

HRESULT MuxGraph::Run() {
    ComPtr<IMediaControl> control;
    PASS_IF_FAILED(graph_->QueryInterface(IID_IMediaControl, Out(control)));
    // Run may return S_FALSE while the graph is still changing state, so test it with SUCCEEDED.
    return control->Run();
}

HRESULT MuxGraph::Pause() {
    ComPtr<IMediaControl> control;
    PASS_IF_FAILED(graph_->QueryInterface(IID_IMediaControl, Out(control)));
    return control->Pause();
}

HRESULT MuxGraph::Stop() {
    ComPtr<IMediaControl> control;
    PASS_IF_FAILED(graph_->QueryInterface(IID_IMediaControl, Out(control)));
    return control->Stop();
}

long MuxGraph::WaitForCompletion(long timeout_ms) {
    ComPtr<IMediaEvent> events;
    if (FAILED(graph_->QueryInterface(IID_IMediaEvent, Out(events)))) {
        return 0;
    }
    long code = 0;
    // A time-out makes the call fail with E_ABORT, hence 0. The graph is not stopped by this wait;
    // the caller does that.
    return SUCCEEDED(events->WaitForCompletion(timeout_ms, &code)) ? code : 0;
}

}  // namespace test
