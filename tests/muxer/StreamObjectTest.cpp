/*
 * Checks that a platform::StreamObject is destroyed when its last reference goes, using a stream
 * whose destructor sets a flag that outlives it.
 */
#include <gmock/gmock.h>

#include "platform/Stream.h"

namespace {

class CountedStream final : public platform::StreamObject {
public:
    explicit CountedStream(bool* destroyed) : destroyed_(destroyed) {}
    ~CountedStream() override { *destroyed_ = true; }

    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }

private:
    bool* destroyed_;
};

TEST(StreamObject, IsDestroyedWithItsLastOwner) {
    bool destroyed = false;
    {
        const platform::ComPtr<CountedStream> stream =
            platform::StreamObject::Make<CountedStream>(&destroyed);
        const platform::ComPtr<CountedStream> second = stream;
        // Make's pointer and its copy hold one reference each, so this manual one is the third;
        // without the Release below, the object would outlive the scope.
        EXPECT_EQ(stream->AddRef(), 3u);
        stream->Release();
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace
