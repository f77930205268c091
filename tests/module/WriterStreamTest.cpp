// The stream that the writer filter's pin offers over its file: positions beyond 4 GiB, on which
// the index of a long recording depends, and the other calls that the filter makes on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filters/StreamWriter.h"
#include "support/Files.h"

namespace test {
namespace {

constexpr int64_t kBeyond4GiB = (int64_t{5} << 30) + 7;

uint64_t Position(IStream* stream) {
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &position), S_OK);
    return position.QuadPart;
}

TEST(WriterStream, SeeksWritesAndReadsBeyond4GiBAndIsEmptiedWhereAsked) {
    const TempDir dir;
    const std::string path = dir / "large.bin";
    Microsoft::WRL::ComPtr<IBaseFilter> writer = example::StreamWriter::Create();
    Microsoft::WRL::ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer.As(&sink), S_OK);
    ASSERT_EQ(sink->SetFileName(std::wstring(path.begin(), path.end()).c_str(), nullptr), S_OK);
    Microsoft::WRL::ComPtr<IPin> pin;
    ASSERT_EQ(writer->FindPin(L"Input", &pin), S_OK);
    Microsoft::WRL::ComPtr<IStream> stream;
    ASSERT_EQ(pin.As(&stream), S_OK);

    LARGE_INTEGER beyond{};
    beyond.QuadPart = kBeyond4GiB;
    ULARGE_INTEGER reached{};
    ASSERT_EQ(stream->Seek(beyond, STREAM_SEEK_SET, &reached), S_OK);
    EXPECT_EQ(reached.QuadPart, static_cast<uint64_t>(kBeyond4GiB));
    ULONG moved = 0;
    ASSERT_EQ(stream->Write("ab", 2, &moved), S_OK);
    EXPECT_EQ(moved, 2u);
    EXPECT_EQ(Position(stream.Get()), static_cast<uint64_t>(kBeyond4GiB) + 2);

    char back[2] = {};
    ASSERT_EQ(stream->Seek(beyond, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Read(back, 2, &moved), S_OK);
    EXPECT_EQ(std::string(back, 2), "ab");
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, static_cast<uint64_t>(kBeyond4GiB) + 2);

    // Emptied as the filter empties it before a run; the position stays.
    ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{}), S_OK);
    EXPECT_EQ(Position(stream.Get()), static_cast<uint64_t>(kBeyond4GiB) + 2);
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    stream.Reset();
    pin.Reset();
    sink.Reset();
    writer.Reset();
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

}  // namespace
}  // namespace test
