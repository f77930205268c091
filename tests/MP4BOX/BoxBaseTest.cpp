/*
 * Checks how BOX_BASE writes and reads box headers, using in-memory streams in place of files. The
 * writing tests build small trees from the helper boxes below and compare the bytes, sizes and
 * offsets left after Write. The reading tests feed hex headers to ReadHeader or to a whole read of
 * a byte string and check which boxes are accepted and where reading ends.
 */
#include <gmock/gmock.h>

#include <map>

#include "BoxTestIO.h"
#include "support/TestBytes.h"

namespace ZOLT_BOX {
namespace {

using test::Hex;

// A box that writes `body_bytes` zero bytes and its children; it stands for any box with a body.
class BodyBox : public BOX_BASE {
public:
    explicit BodyBox(int64_t body_bytes = 0, uint32_t code = FourCC("test"))
        : BOX_BASE(code), body_bytes_(body_bytes) {}

    // The header goes out first with a size of zero. The finish call must come last, since the
    // size is known only once body and children are written.
    HRESULT Write(MP4BoxIO* io) override {
        PASS_IF_FAILED(WriteHeader(io));
        PASS_IF_FAILED(io->Skip(body_bytes_));
        PASS_IF_FAILED(WriteChildren(io));
        return large_ ? FinishBox64(io) : FinishBox(io);
    }

    bool large_ = false;

private:
    int64_t body_bytes_;
};

class FailingBox : public BOX_BASE {
public:
    // Fails before writing a byte, so the parent's output ends where this child would have begun.
    HRESULT Write(MP4BoxIO*) override { return E_ACCESSDENIED; }
};

// Keeps only the first bytes written, so that boxes of any size can be written.
class HeadIO : public ZOLTCOMMON::MP4BoxIO {
public:
    // Bytes past the end of head are counted but dropped: 8 bytes written at position 12 store 4
    // and move the position to 20.
    HRESULT Write(ByteView data) override {
        for (size_t i = 0; i < data.size(); ++i) {
            if (position + static_cast<int64_t>(i) < std::ssize(head)) {
                head[position + i] = data[i];
            }
        }
        return Skip(std::ssize(data));
    }
    int64_t GetPosition() override { return position; }
    HRESULT SetPosition(int64_t to) override {
        position = to;
        return S_OK;
    }
    HRESULT Read(MutableByteView) override { return E_NOTIMPL; }
    HRESULT Skip(int64_t count) override {
        position += count;
        // Seeking back to patch a size must not shorten the stream, so end keeps the furthest
        // position reached.
        end = std::max(end, position);
        return S_OK;
    }

    Bytes head = Bytes(16);
    int64_t position = 0;
    int64_t end = 0;
};

TEST(BOX_BASE, PatchesItsSizeAfterItsChildren) {
    BodyBox box(4);
    box.AddChild<BodyBox>(2, FourCC("kid1"));
    box.AddChild<BOX_BASE>(FourCC("none"));
    EXPECT_TRUE(test::Written(box).empty()) << "a plain box has no Write of its own";

    // Removes the plain box just added, whose failure would otherwise stop the write below.
    box.RemoveChild(box.children.back().get());
    test::VectorIO io;
    io.position = 1000;
    ASSERT_EQ(box.Write(&io), S_OK);
    EXPECT_EQ(box.offset, 1000);
    // Header, own body, then the child's 8-byte header and 2-byte body: 22, or 0x16 in the patched
    // field. The start at 1000 counts towards offset but not size.
    EXPECT_EQ(box.size, 8 + 4 + 10);
    EXPECT_EQ(io.position, 1022);
    EXPECT_EQ(test::Copy(ByteView(io.bytes).subspan(1000)),
              Hex("00000016 74657374 00000000 0000000A 6B696431 0000"));

    BodyBox empty;
    EXPECT_EQ(test::Written(empty), Hex("00000008 74657374"));
}

TEST(BOX_BASE, AFailingChildStopsTheWriteBeforeTheSizeIsPatched) {
    BodyBox box;
    box.AddChild<FailingBox>();
    auto* const later = box.AddChild<BodyBox>();
    test::VectorIO io;
    EXPECT_EQ(box.Write(&io), E_ACCESSDENIED);
    // The parent's header is already out, its size still zero because the finish call was not
    // reached.
    EXPECT_EQ(io.bytes, Hex("00000000 74657374"));
    EXPECT_EQ(later->offset, kNotPlaced);
}

TEST(BOX_BASE, TakesTheLargeSizeFormOnlyPastFourGibibytes) {
    const struct {
        int64_t box_bytes;
        const char* head;
    } cases[] = {
        {0xFFFFFFFF, "FFFFFFFF 74657374 00000000 00000000"},
        {0x100000000, "00000001 74657374 00000001 00000000"},
    };
    for (const auto& [box_bytes, head] : cases) {
        // The 8-byte header and this body add up to box_bytes. In the large form the 64-bit size
        // fills bytes 8 to 15, the first eight of the body, so the total does not grow.
        BodyBox box(box_bytes - 8);
        box.large_ = true;
        HeadIO io;
        ASSERT_EQ(box.Write(&io), S_OK);
        EXPECT_EQ(box.size, box_bytes);
        EXPECT_EQ(io.head, Hex(head)) << box_bytes;
        EXPECT_EQ(io.end, box_bytes);
    }
}

TEST(BOX_BASE, ReadsTheSizeFormsOfAHeader) {
    const struct {
        const char* bytes;
        int64_t bytes_left;
        HRESULT result;
        int64_t size;
        int64_t body_bytes;
    } cases[] = {
        {"00000000 6D646174", 100, S_OK, 100, 92},                  // mdat to the end
        {"00000000 66726565", 100, E_FAIL, 0, 0},                   // only mdat may do so
        {"00000001 66726565 0000000000000018", 100, S_OK, 24, 8},   // the 64-bit form
        {"00000001 66726565 000000000000000F", 100, E_FAIL, 0, 0},  // shorter than its header
        {"00000001 66726565 8000000000000000", 100, E_FAIL, 0, 0},  // beyond any stream
        {"00000200 6D646174", 100, S_OK, 100, 92},                  // mdat cut to what is left
        {"00000200 6D6F6F76", 100, E_FAIL, 0, 0},                   // other boxes are refused
        {"00000007 66726565", 100, E_FAIL, 0, 0},
        {"00000008 66726565", 8, S_OK, 8, 0},
        {"000000", 100, E_FAIL, 0, 0},  // no whole header
    };
    for (const auto& [bytes, bytes_left, result, size, body_bytes] : cases) {
        test::VectorIO io(Hex(bytes));
        BOX_BASE box;
        int64_t left = bytes_left;
        int64_t body = 0;
        ASSERT_EQ(box.ReadHeader(&io, &left, &body), result) << bytes;
        if (SUCCEEDED(result)) {
            EXPECT_EQ(box.size, size) << bytes;
            EXPECT_EQ(body, body_bytes) << bytes;
            // The whole box is taken off what is left, header included: a 24-byte box out of 100
            // leaves 76, while its body is 24 - 16 = 8.
            EXPECT_EQ(left, bytes_left - size) << bytes;
        }
    }

    // The same header is accepted in the table above by a box built without a type, so only the
    // type mismatch can fail here.
    test::VectorIO io(Hex("00000008 66726565"));
    BOX_BASE expected(FourCC("moov"));
    int64_t left = 8;
    int64_t body = 0;
    EXPECT_EQ(expected.ReadHeader(&io, &left, &body), E_FAIL) << "another type than expected";
}

TEST(BOX_BASE, ReadsChildrenToTheEndAndSkipsWhatItDoesNotKnow) {
    // An unknown box of 20 bytes, a free box, then 6 bytes of padding.
    const Bytes file =
        Hex("00000014 61626364 0102030405060708090A0B0C 00000008 66726565 000000000000");
    const auto boxes = test::ReadBoxes(file);
    // The boxes end at 20 and 28. The 6 bytes after them cannot hold an 8-byte header, so they end
    // the read without adding a box.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0]->IsType(FourCC("abcd")));
    EXPECT_EQ(boxes[0]->offset, 0);
    EXPECT_EQ(boxes[0]->size, 20);
    EXPECT_EQ(boxes[1]->offset, 20);
    EXPECT_TRUE(boxes[0]->children.empty());
}

TEST(BOX_BASE, StopsReadingAtABrokenHeader) {
    const Bytes file = Hex("00000008 66726565 00000004 66726565 00000008 66726565");
    // A size of 4 is less than the header itself, so the next box cannot be located and the valid
    // third one is not read.
    EXPECT_EQ(test::ReadBoxes(file).size(), 1u);
}

}  // namespace
}  // namespace ZOLT_BOX
