// The base classes in the system's filter graph manager: a source, a pass-through filter and a
// sink built on them, connected, run, fed, flushed and ended.
#include <gtest/gtest.h>

#include <string>

#include <wrl/client.h>

#include "TestFilters.h"
#include "dshow/ComObject.h"
#include "dshow/MediaTypes.h"

using Microsoft::WRL::ComPtr;

namespace {

// Limits the wait for the end of the stream, so that a lost notification fails the test after five
// seconds instead of hanging it.
constexpr long kEventWaitMs = 5000;
constexpr long kSampleSize = 16;

class ComScope {
public:
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// Gives each test its own filter graph with the source, filter and sink added but not connected,
// since some tests make the connections themselves.
class Graph : public testing::Test {
protected:
    Graph() {
        // The constructor uses EXPECT because fatal assertions return from the function they are
        // in, which a constructor does not allow.
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, &graph_),
                  S_OK);
        source_ = dshow::MakeComObject<test::TestSource>(nullptr);
        filter_ = dshow::MakeComObject<test::TestFilter>(nullptr);
        sink_ = dshow::MakeComObject<test::TestSink>(nullptr);
        EXPECT_EQ(graph_->AddFilter(source_.get(), L"Source"), S_OK);
        EXPECT_EQ(graph_->AddFilter(filter_.get(), L"Filter"), S_OK);
        EXPECT_EQ(graph_->AddFilter(sink_.get(), L"Sink"), S_OK);
        graph_.As(&control_);
    }

    // Joins the pins directly, without letting the graph insert other filters, and leaves the type
    // to the pins. The source side has to come first: the filter's output offers the type its
    // input connected with, and before that it has none to pass on.
    void ConnectAll() {
        ASSERT_EQ(graph_->ConnectDirect(source_->Output(), filter_->Input(), nullptr), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(filter_->Output(), sink_->GetPin(0), nullptr), S_OK);
    }

    // Has to stay the first member. Members are destroyed in reverse order, so COM is closed after
    // the pointers below have been released.
    ComScope com_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    dshow::ObjectRef<test::TestSource> source_;
    dshow::ObjectRef<test::TestFilter> filter_;
    dshow::ObjectRef<test::TestSink> sink_;
};

// Returns GUID_NULL for a pin that is not connected. The subtype is copied out before the type,
// which may own a format block, is cleared.
GUID ConnectionSubtype(IPin* pin) {
    AM_MEDIA_TYPE type{};
    if (pin->ConnectionMediaType(&type) != S_OK) {
        return GUID_NULL;
    }
    const GUID subtype = type.subtype;
    dshow::ClearMediaType(type);
    return subtype;
}

TEST_F(Graph, ConnectionSettlesOnTheFirstTypeBothPinsAccept) {
    ConnectAll();
    // The filter's input has no preferences, so the source's list decides: its first type is
    // refused and the second accepted, on both sides of the connection.
    EXPECT_TRUE(IsEqualGUID(ConnectionSubtype(source_->Output()), test::kSubtypeSecond));
    EXPECT_TRUE(IsEqualGUID(ConnectionSubtype(filter_->Input()), test::kSubtypeSecond));
    // The output offers what its input connected with, and the sink takes it.
    EXPECT_TRUE(IsEqualGUID(ConnectionSubtype(sink_->GetPin(0)), test::kSubtypeSecond));

    ComPtr<IPin> peer;
    ASSERT_EQ(filter_->Input()->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), static_cast<IPin*>(source_->Output()));
    // The existing connection is not replaced; it has to be broken first.
    EXPECT_EQ(source_->Output()->Connect(filter_->Input(), nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST_F(Graph, AGivenTypeIsTriedAloneAndARefusalUnconnectsBoth) {
    // Complete (a format type given, even if none): only this type is tried.
    dshow::MediaType first = test::StreamType(test::kSubtypeFirst);
    first->formattype = FORMAT_None;
    EXPECT_EQ(source_->Output()->Connect(filter_->Input(), &first.get()), VFW_E_TYPE_NOT_ACCEPTED);
    // Partial (no format type): every fitting type is tried, and here none is accepted.
    first->formattype = GUID_NULL;
    EXPECT_EQ(source_->Output()->Connect(filter_->Input(), &first.get()),
              VFW_E_NO_ACCEPTABLE_TYPES);
    ComPtr<IPin> peer;
    // Both pins are checked, as a refusal on one side must not leave the other believing it is
    // connected.
    EXPECT_EQ(source_->Output()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(filter_->Input()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(filter_->Input()->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);

    // A partial type narrows the candidates: only the major type given, the second still fits.
    AM_MEDIA_TYPE stream_only{};
    stream_only.majortype = MEDIATYPE_Stream;
    EXPECT_EQ(source_->Output()->Connect(filter_->Input(), &stream_only), S_OK);
    // The source accepts the first type and the filter's input does not, so the refusals above
    // came from the receiving side.
    EXPECT_EQ(source_->Output()->QueryAccept(&first.get()), S_OK);
    EXPECT_EQ(filter_->Input()->QueryAccept(&first.get()), S_FALSE);
}

TEST_F(Graph, MediaTypeEnumerationFollowsTheDocumentedContract) {
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(source_->Output()->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    // Asks for one more than the two types there are. S_FALSE then means fewer than requested, and
    // fetched tells how many entries of the array are valid.
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(IsEqualGUID(got[0]->subtype, test::kSubtypeFirst));
    EXPECT_TRUE(IsEqualGUID(got[1]->subtype, test::kSubtypeSecond));
    // Each type returned by Next is a task allocation that the caller has to free.
    dshow::DeleteTaskMediaType(got[0]);
    dshow::DeleteTaskMediaType(got[1]);

    EXPECT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(1), S_OK);
    ComPtr<IEnumMediaTypes> clone;
    // A clone starts at the position of its source, here after the first type, and then moves by
    // itself.
    ASSERT_EQ(types->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(got[0]->subtype, test::kSubtypeSecond));
    dshow::DeleteTaskMediaType(got[0]);
    // The clone has already passed the second and last type, so there is nothing left to skip.
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    // More than one item needs a count.
    EXPECT_EQ(types->Next(2, got, nullptr), E_POINTER);

    // A change of the type list makes existing enumerators stale. They report this until Reset
    // takes up the new version.
    source_->Output()->IncrementTypeVersion();
    EXPECT_EQ(types->Next(1, got, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Next(1, got, nullptr), S_OK);
    dshow::DeleteTaskMediaType(got[0]);
}

TEST_F(Graph, PinsAreFoundByIdAndEnumerationNoticesANewPin) {
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter_->EnumPins(&pins), S_OK);
    IPin* got[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    PIN_DIRECTION directions[2] = {};
    got[0]->QueryDirection(&directions[0]);
    got[1]->QueryDirection(&directions[1]);
    EXPECT_EQ(directions[0], PINDIR_INPUT);
    EXPECT_EQ(directions[1], PINDIR_OUTPUT);
    // The enumerator hands out counted pointers, so each pin has to be released.
    got[0]->Release();
    got[1]->Release();

    ComPtr<IPin> pin;
    ASSERT_EQ(filter_->FindPin(L"Out", &pin), S_OK);
    EXPECT_EQ(pin.Get(), static_cast<IPin*>(filter_->Output()));
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_EQ(std::wstring(id), L"Out");
    // The id is a copy in task memory that belongs to the caller.
    CoTaskMemFree(id);
    PIN_INFO info{};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(filter_.get()));
    EXPECT_EQ(std::wstring(info.achName), L"Out");
    // QueryPinInfo returns the filter with a reference of its own, which would otherwise keep the
    // filter alive.
    info.pFilter->Release();
    EXPECT_EQ(filter_->FindPin(L"Nowhere", &pin), VFW_E_NOT_FOUND);

    filter_->AddInput();
    // Reset accepts the third pin, so the enumerator is in step again. The second AddInput, made
    // halfway through the list, is the one that the next calls have to notice.
    ASSERT_EQ(pins->Reset(), S_OK);
    ASSERT_EQ(pins->Skip(1), S_OK);
    filter_->AddInput();
    EXPECT_EQ(pins->Next(1, got, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(pins->Reset(), S_OK);
    // The two original pins and two added inputs fill the array exactly, hence S_OK and not
    // S_FALSE.
    EXPECT_EQ(pins->Next(4, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 4u);
    for (IPin* each : got) {
        each->Release();
    }
}

TEST_F(Graph, FilterKnowsItsGraphNameAndClass) {
    FILTER_INFO info{};
    ASSERT_EQ(filter_->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), L"Filter");
    ASSERT_NE(info.pGraph, nullptr);
    // The two pointers are for different interfaces of the graph, so they are compared by
    // identity.
    ComPtr<IUnknown> graph_identity, info_identity;
    graph_.As(&graph_identity);
    info.pGraph->QueryInterface(IID_IUnknown, &info_identity);
    EXPECT_EQ(graph_identity.Get(), info_identity.Get());
    // QueryFilterInfo adds a reference to the graph, which the caller has to release.
    info.pGraph->Release();
    CLSID clsid{};
    ASSERT_EQ(filter_->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, test::kFilterClsid));
    LPWSTR vendor = nullptr;
    EXPECT_EQ(filter_->QueryVendorInfo(&vendor), E_NOTIMPL);
}

TEST_F(Graph, StatesFollowTheGraphAndSamplesPassOnlyWhileActive) {
    ConnectAll();
    // Starts with a value that is wrong here, so the check fails if GetState leaves it untouched.
    FILTER_STATE state = State_Running;
    ASSERT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // S_OK and not S_FALSE means that the graph's change of state was complete on return, so the
    // timeout of 0 below is enough.
    ASSERT_EQ(control_->Pause(), S_OK);
    ASSERT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ComPtr<IReferenceClock> clock;
    EXPECT_EQ(filter_->GetSyncSource(&clock), S_OK);

    // Connections change only when stopped.
    EXPECT_EQ(filter_->Input()->Disconnect(), VFW_E_NOT_STOPPED);

    // The samples are checked right after the pushes without any wait, so Push has to deliver
    // through the filter to the sink before it returns.
    EXPECT_EQ(source_->Push(0x11, kSampleSize, 1000), S_OK);
    EXPECT_EQ(source_->Push(0x22, kSampleSize, 2000), S_OK);
    const auto samples = sink_->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bytes, std::vector<BYTE>(kSampleSize, 0x11));
    // The start time arrives unchanged after passing through the filter.
    EXPECT_EQ(samples[1].start, 2000);

    ASSERT_EQ(control_->Stop(), S_OK);
    ASSERT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // A stopped pin turns samples away; the source's allocator is no longer committed either.
    EXPECT_NE(source_->Push(0x33, kSampleSize, 3000), S_OK);
    // Nothing was added, and stopping did not clear what the sink had recorded.
    EXPECT_EQ(sink_->Samples().size(), 2u);

    EXPECT_EQ(filter_->Input()->Disconnect(), S_OK);
    // The pin is already disconnected; a second call reports that nothing was done and is not an
    // error.
    EXPECT_EQ(filter_->Input()->Disconnect(), S_FALSE);
}

TEST_F(Graph, AFlushTurnsSamplesAwayUntilItEnds) {
    ConnectAll();
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_EQ(source_->BeginFlush(), S_OK);
    // The flush travels downstream from the source, so the filter sees it once.
    EXPECT_EQ(filter_->Flushes(), 1);
    // S_FALSE tells the source to stop sending without reporting a failure.
    EXPECT_EQ(source_->Push(0x44, kSampleSize, 0), S_FALSE);
    ASSERT_EQ(source_->EndFlush(), S_OK);
    EXPECT_EQ(source_->Push(0x55, kSampleSize, 0), S_OK);
    const auto samples = sink_->Samples();
    // Only the sample after the flush is there, so the one sent during it was dropped and not held
    // back for later.
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].bytes[0], 0x55);
    // Flush calls travel downstream into input pins, so an output pin refuses one made on it.
    EXPECT_EQ(source_->Output()->EndFlush(), E_UNEXPECTED);
    control_->Stop();
}

TEST_F(Graph, EndOfStreamReachesTheApplicationAsComplete) {
    ConnectAll();
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaEvent, &events), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_EQ(source_->Push(0x66, kSampleSize, 0), S_OK);
    // The end of the stream passes through the filter to the sink. The graph reports completion to
    // the application after its renderers have signalled it, and it has to be running for the wait
    // below to work.
    ASSERT_EQ(source_->EndStream(), S_OK);
    long code = 0;
    ASSERT_EQ(events->WaitForCompletion(kEventWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control_->Stop();
}

TEST_F(Graph, SeekingPassesUpstreamThroughOneObjectThatDoesNotKeepTheFilterAlive) {
    ConnectAll();
    ComPtr<IMediaSeeking> first, second;
    ASSERT_EQ(filter_->QueryInterface(IID_IMediaSeeking, &first), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IMediaSeeking, &second), S_OK);
    // A new object for each query would break the COM rule that one object keeps one identity.
    EXPECT_EQ(first.Get(), second.Get());
    // The pass-through is part of the filter: back to its IBaseFilter from there.
    ComPtr<IBaseFilter> back;
    ASSERT_EQ(first.As(&back), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IBaseFilter*>(filter_.get()));
    ComPtr<IMediaPosition> position;
    EXPECT_EQ(filter_->QueryInterface(IID_IMediaPosition, &position), S_OK);
    // The source has no IMediaSeeking, so the call upstream cannot succeed.
    LONGLONG duration = 0;
    EXPECT_TRUE(FAILED(first->GetDuration(&duration)));
    // These pointers count as references to the filter, so they have to go before the live objects
    // are counted.
    first.Reset();
    second.Reset();
    back.Reset();
    position.Reset();

    const long before = dshow::Module::LiveObjects();
    // The graph holds its filters, and control_ is another reference to the same graph. Both have
    // to be released before the filters can go.
    graph_.Reset();
    control_.Reset();
    filter_ = {};
    source_ = {};
    sink_ = {};
    // Source, filter and sink make three. If the seeking object held a reference to the filter
    // that contains it, the filter would remain and the count would drop by two.
    EXPECT_EQ(dshow::Module::LiveObjects(), before - 3);
}

}  // namespace
