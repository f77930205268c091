// A filter graph around the multiplexer, as the module's tests build it: the module loaded from
// its file, sources of elementary streams in front, and a writer (or the filter's own file)
// behind.
#pragma once

#include <dshow.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wrl/client.h>

#include "filters/ElementaryStream.h"
#include "filters/FreePin.h"
#include "filters/StreamSource.h"
#include "zoltmux.h"

namespace test {

using Microsoft::WRL::ComPtr;

// The built module, as a path that Windows programs under Wine understand.
std::wstring ModulePath();

// The module's exports, from the module loaded into this process (it stays loaded).
struct ModuleExports {
    HRESULT(STDAPICALLTYPE* get_class_object)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* can_unload_now)() = nullptr;
};
ModuleExports LoadModule();

// The IID-naming query that interfaces of <control.h> need, since they have no __uuidof.
template <class T>
void** Out(ComPtr<T>& pointer) {
    return reinterpret_cast<void**>(pointer.ReleaseAndGetAddressOf());
}

std::wstring Wide(const std::string& text);

// COM for the test's thread, the multithreaded kind that the graph's threads share.
class ComScope {
public:
    ComScope();
    ~ComScope();
};

// Ends the program with a message when its scope is not left in time: a deadlocked graph cannot
// be unwound, and a hung test would tell nothing.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what);
    ~Watchdog();

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// Waits until `condition` holds; false after `limit`.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit; !condition();) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class MuxGraph {
public:
    // A graph with the multiplexer in it. The settings that the tests rely on are set every time,
    // since the filter keeps its settings for each host program in the registry.
    MuxGraph();

    IGraphBuilder* Graph() const { return graph_.Get(); }
    IBaseFilter* Mux() const { return mux_.Get(); }
    IModuleConfig* Config() const { return config_.Get(); }

    // Sets a filter setting and commits it.
    HRESULT SetSetting(const GUID& id, VARIANT value);
    HRESULT SetFileName(const std::string& path);

    // Adds a source for the file and connects it to the multiplexer's free input pin.
    example::StreamSource* AddSource(const std::string& path);
    // The same for a stream already in memory; `name` names the source in the graph.
    example::StreamSource* AddSource(example::ElementaryStream stream, const std::string& name);
    // Connects `output` (a pin of a filter in the graph) to the multiplexer's free input pin.
    HRESULT ConnectToMux(IPin* output);
    // Adds a writer over `path` behind the multiplexer's output pin.
    HRESULT AddWriter(const std::string& path);

    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    // EC_COMPLETE, or the event the run ended with; 0 on a time-out.
    long WaitForCompletion(long timeout_ms = kCompletionTimeoutMs);

    static constexpr long kCompletionTimeoutMs = 120'000;

private:
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IBaseFilter> mux_;
    ComPtr<IModuleConfig> config_;
    std::vector<ComPtr<IBaseFilter>> filters_;
};

using example::FreePin;

}  // namespace test
