/*
 * Reads and writes the framing shared by the boxes and keeps the tree they form. Reading goes from
 * ReadHeader to the virtual ReadBody; a container's ReadBody calls ReadChildren, which calls
 * ReadChild for each child and so descends. Writing runs WriteHeader, body, FinishBox in that
 * order, because FinishBox measures from the offset that WriteHeader recorded. Readers count down
 * the container's bytes_left, so no child takes more bytes than its container has.
 */
#include "MP4BOX/BOX_BASE.h"

#include <algorithm>
#include <array>

#include "logging/Failure.h"

namespace ZOLT_BOX {
namespace {

constexpr uint32_t kLargeSizeField = 1;
constexpr uint32_t kToEndField = 0;
constexpr int64_t kHeaderBytes = 8;
constexpr int64_t kLargeHeaderBytes = 16;

}  // namespace

BOX_BASE::BOX_BASE(uint32_t type) : type(type), generator(TheBoxGenerator()) {}

// Children go in list order, before the members of the derived box that own nothing of theirs.
BOX_BASE::~BOX_BASE() {
    for (auto& child : children) {
        child.reset();
    }
}

// A plain box keeps none of its body, so it has nothing to serialise; a container that holds one
// fails in WriteChildren.
HRESULT BOX_BASE::Write(MP4BoxIO*) {
    return E_NOTIMPL;
}

// Succeeding without reading keeps a box of unknown type in the child list, with its offset and
// size.
HRESULT BOX_BASE::ReadBody(MP4BoxIO*, int64_t*) {
    return S_OK;
}

// Lowers bytes_left by the whole box even when the body then fails. Unlike ReadChild, it leaves
// `io` where ReadBody stopped, which may be short of the box's end.
HRESULT BOX_BASE::Read(MP4BoxIO* io, int64_t* bytes_left) {
    int64_t body_bytes = 0;
    RETURN_IF_FAILED(ReadHeader(io, bytes_left, &body_bytes));
    return ReadBody(io, &body_bytes);
}

// With 100 bytes left and a size field of 24, bytes_left becomes 76 and body_bytes 16. Both
// outputs stay untouched on failure.
HRESULT BOX_BASE::ReadHeader(MP4BoxIO* io, int64_t* bytes_left, int64_t* body_bytes) {
    offset = io->GetPosition();
    std::array<uint8_t, kHeaderBytes> header{};
    PASS_IF_FAILED(io->Read(header));
    const auto size_field = static_cast<uint32_t>(FromBigEndian(ByteView(header).first(4)));
    const auto read_type = static_cast<uint32_t>(FromBigEndian(ByteView(header).last(4)));
    if (type == 0) {
        type = read_type;
    } else if (type != read_type) {
        return E_FAIL;
    }

    int64_t declared = size_field;
    large_size = size_field == kLargeSizeField;
    if (large_size) {
        uint64_t large = 0;
        PASS_IF_FAILED(io->ReadU64(&large));
        // The 64-bit size counts its own 16-byte header, and must fit the signed 64-bit numbers
        // used for positions.
        if (large < kLargeHeaderBytes || large > static_cast<uint64_t>(kNotPlaced)) {
            return E_FAIL;
        }
        declared = static_cast<int64_t>(large);
    } else if (size_field == kToEndField) {
        // Size 0 means "to the end", which is accepted for media data alone; other boxes need a
        // stated size.
        if (!IsType(FourCC("mdat"))) {
            return E_FAIL;
        }
        declared = *bytes_left;
    } else if (size_field < kHeaderBytes) {
        return E_FAIL;
    }

    if (declared > *bytes_left) {
        // Media data cut off by the end of a recording are still worth reading.
        if (!IsType(FourCC("mdat"))) {
            return E_FAIL;
        }
        declared = *bytes_left;
    }
    const int64_t header_bytes = large_size ? kLargeHeaderBytes : kHeaderBytes;
    // Still needed after the checks above: a cut-off mdat in the 64-bit form with only 12 bytes
    // left would give a negative body.
    if (declared < header_bytes) {
        return E_FAIL;
    }
    size = declared;
    *bytes_left -= size;
    *body_bytes = size - header_bytes;
    return S_OK;
}

// Counts the header and the children but no fields of the body: two plain children give 8 + 8 + 8
// = 24.
uint32_t BOX_BASE::GetSize() const {
    uint32_t total = kHeaderBytes;
    for (const auto& child : children) {
        total += child->GetSize();
    }
    return total;
}

// The returned pointer outlives growth of the vector, since it points at the box and not at its
// slot.
BOX_BASE* BOX_BASE::AddChild(std::unique_ptr<BOX_BASE> child) {
    return children.emplace_back(std::move(child)).get();
}

// Any other pointer to the child dangles afterwards, so typed lists such as BOX_TRAF::truns must
// be emptied too.
void BOX_BASE::RemoveChild(BOX_BASE* child) {
    std::erase_if(children, [child](const auto& owned) { return owned.get() == child; });
}

HRESULT BOX_BASE::ReadChild(MP4BoxIO* io, int64_t* bytes_left, std::unique_ptr<BOX_BASE>* child) {
    if (child == nullptr) {
        return E_POINTER;
    }
    child->reset();
    // A probe of type 0 accepts any type; the real box can be created only once the type is known.
    BOX_BASE header;
    int64_t left = *bytes_left;
    int64_t body_bytes = 0;
    if (FAILED(header.ReadHeader(io, &left, &body_bytes))) {
        return S_FALSE;
    }
    *bytes_left -= header.size;

    std::unique_ptr<BOX_BASE> box = generator->Create(header.type);
    // The placement must be in the box before ReadBody runs, because BytesLeft and CheckCount
    // compute from it, and depth_ limits the nesting below. The parent is set later, by
    // ReadChildren.
    box->offset = header.offset;
    box->size = header.size;
    box->large_size = header.large_size;
    box->generator = generator;
    box->depth_ = depth_ + 1;
    if (SUCCEEDED(box->ReadBody(io, &body_bytes))) {
        *child = std::move(box);
    }
    // Resuming from the declared end, whatever ReadBody consumed, keeps the next header aligned.
    PASS_IF_FAILED(io->SetPosition(header.offset + header.size));
    return S_OK;
}

HRESULT BOX_BASE::ReadChildren(MP4BoxIO* io, int64_t* bytes_left) {
    // The failure makes the ReadChild one level up drop this container, and reading goes on behind
    // it.
    if (depth_ >= kMaxNesting) {
        return LOG_FAILURE(E_FAIL);
    }
    while (*bytes_left >= kHeaderBytes) {
        std::unique_ptr<BOX_BASE> child;
        const HRESULT hr = ReadChild(io, bytes_left, &child);
        // S_FALSE also ends the loop and is passed on; it counts as success, so children read
        // before trailing junk are kept.
        if (hr != S_OK) {
            return hr;
        }
        if (child != nullptr) {
            child->parent = this;
            AddChild(std::move(child));
        }
    }
    return S_OK;
}

HRESULT BOX_BASE::WriteHeader(MP4BoxIO* io) {
    offset = io->GetPosition();
    RETURN_IF_FAILED(io->WriteU32(0));
    RETURN_IF_FAILED(io->WriteU32(type));
    return S_OK;
}

HRESULT BOX_BASE::WriteFullHeader(MP4BoxIO* io, uint8_t version, uint32_t full_flags) {
    RETURN_IF_FAILED(WriteHeader(io));
    // Version 1 with flags 0x301 gives 0x01000301. The flags must fit in 24 bits or they would
    // alter the version.
    RETURN_IF_FAILED(io->WriteU32(uint32_t{version} << 24 | full_flags));
    return S_OK;
}

// A box from 100 to 124 gets 24 written at 100. Going back to the end matters, as the next box
// starts there.
HRESULT BOX_BASE::FinishBox(MP4BoxIO* io) {
    const int64_t end = io->GetPosition();
    size = end - offset;
    RETURN_IF_FAILED(io->SetPosition(offset));
    RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(size)));
    RETURN_IF_FAILED(io->SetPosition(end));
    return S_OK;
}

HRESULT BOX_BASE::FinishBox64(MP4BoxIO* io) {
    const int64_t end = io->GetPosition();
    if (end - offset <= std::numeric_limits<uint32_t>::max()) {
        return FinishBox(io);
    }
    size = end - offset;
    RETURN_IF_FAILED(io->SetPosition(offset));
    RETURN_IF_FAILED(io->WriteU32(kLargeSizeField));
    // The type is unchanged; writing it again moves `io` to the reserved 8 bytes, which take the
    // 64-bit size.
    RETURN_IF_FAILED(io->WriteU32(type));
    RETURN_IF_FAILED(io->WriteU64(static_cast<uint64_t>(size)));
    RETURN_IF_FAILED(io->SetPosition(end));
    return S_OK;
}

HRESULT BOX_BASE::WriteChildren(MP4BoxIO* io) {
    for (const auto& child : children) {
        RETURN_IF_FAILED(child->Write(io));
    }
    return S_OK;
}

HRESULT BOX_BASE::ReadFullHeader(MP4BoxIO* io, uint8_t* version, uint32_t* full_flags,
                                 uint8_t highest_version) {
    uint32_t word = 0;
    RETURN_IF_FAILED(io->ReadU32(&word));
    *version = static_cast<uint8_t>(word >> 24);
    *full_flags = word & 0xFFFFFF;
    if (*version > highest_version) {
        return LOG_FAILURE(E_FAIL);
    }
    return S_OK;
}

HRESULT BOX_BASE::ReadUIntBySize(MP4BoxIO* io, int code, uint32_t* value) {
    switch (code) {
        case 0: {
            uint8_t byte = 0;
            RETURN_IF_FAILED(io->ReadU8(&byte));
            *value = byte;
            return S_OK;
        }
        case 1: {
            uint16_t word = 0;
            RETURN_IF_FAILED(io->ReadU16(&word));
            *value = word;
            return S_OK;
        }
        case 2:
            RETURN_IF_FAILED(io->ReadU24(value));
            return S_OK;
        case 3:
            RETURN_IF_FAILED(io->ReadU32(value));
            return S_OK;
        default:
            *value = 0;
            return S_OK;
    }
}

HRESULT BOX_BASE::CheckCount(MP4BoxIO* io, uint64_t count, uint64_t entry_bytes) const {
    // Clamped because a position past the box's end would turn into a huge unsigned number.
    const int64_t left = std::max<int64_t>(BytesLeft(io), 0);
    // Dividing avoids the overflow that count * entry_bytes could have. With 100 bytes left and 12
    // per entry, 8 entries pass and 9 fail.
    if (count > static_cast<uint64_t>(left) / std::max<uint64_t>(entry_bytes, 1)) {
        return LOG_FAILURE(E_FAIL);
    }
    return S_OK;
}

}  // namespace ZOLT_BOX
