// The base of every box of an ISO base media file (ISO/IEC 14496-12, 4.2): its type, its place
// and size in the stream, and the child boxes that it owns. Boxes write themselves big-endian
// and patch their own size once the body is written; the read side fills them back from a stream.
#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "MP4BOX/MP4BoxIO.h"

namespace ZOLT_BOX {

using ZOLTCOMMON::MP4BoxIO;

class BOX_Generator;

// A box not yet written or read.
inline constexpr int64_t kNotPlaced = std::numeric_limits<int64_t>::max();

class BOX_BASE {
public:
    explicit BOX_BASE(uint32_t type = 0);
    virtual ~BOX_BASE();

    BOX_BASE(const BOX_BASE&) = delete;
    BOX_BASE& operator=(const BOX_BASE&) = delete;

    // Serialises the box at the position of `io`, and leaves `io` at its end.
    virtual HRESULT Write(MP4BoxIO* io);
    // Parses what follows the header. It need not read the whole body: the caller moves on to the
    // box's end. `body_bytes` is what the header declared; containers lower it by what they read
    // before their children.
    virtual HRESULT ReadBody(MP4BoxIO* io, int64_t* body_bytes);
    // Reads a box whose type the caller expects, or any type when this box's type is 0.
    virtual HRESULT Read(MP4BoxIO* io, int64_t* bytes_left);
    virtual HRESULT ReadHeader(MP4BoxIO* io, int64_t* bytes_left, int64_t* body_bytes);
    // The size as far as it is known without writing; the writer measures with a counting sink.
    virtual uint32_t GetSize() const;

    bool IsType(uint32_t code) const { return type == code; }

    // Appends a new child, which this box then owns.
    template <class Box, class... Arguments>
    Box* AddChild(Arguments&&... arguments) {
        return static_cast<Box*>(AddChild(std::make_unique<Box>(arguments...)));
    }
    BOX_BASE* AddChild(std::unique_ptr<BOX_BASE> child);
    // Deletes the child; nothing happens when it is not one of this box's children.
    void RemoveChild(BOX_BASE* child);

    // The first child of that type and class, or null.
    template <class Box>
    Box* FindChild(uint32_t code) const {
        for (const auto& child : children) {
            if (child->IsType(code)) {
                if (auto* const box = dynamic_cast<Box*>(child.get())) {
                    return box;
                }
            }
        }
        return nullptr;
    }
    template <class Box>
    std::vector<Box*> FindChildren(uint32_t code) const {
        std::vector<Box*> found;
        for (const auto& child : children) {
            if (auto* const box = dynamic_cast<Box*>(child.get()); box && child->IsType(code)) {
                found.push_back(box);
            }
        }
        return found;
    }

    // Reads one child. S_FALSE when no well-formed header follows; a child whose body is
    // malformed is dropped (null) and reading goes on. `io` is left at the child's end.
    HRESULT ReadChild(MP4BoxIO* io, int64_t* bytes_left, std::unique_ptr<BOX_BASE>* child);
    // Reads children into the child list until fewer than 8 bytes are left.
    HRESULT ReadChildren(MP4BoxIO* io, int64_t* bytes_left);

    // The stream position of the box's first byte, kNotPlaced until it is written or read.
    int64_t offset = kNotPlaced;
    // Header included; known once the box is finished or read.
    int64_t size = 0;
    // The box was read in the 64-bit size form.
    bool large_size = false;
    // The full-box flags, where the caller chooses them.
    uint32_t flags = 0;
    uint32_t type;
    // Set by the read side only.
    BOX_BASE* parent = nullptr;
    // In the order in which containers write them.
    std::vector<std::unique_ptr<BOX_BASE>> children;
    BOX_Generator* generator;

protected:
    // The size field is written as 0 and patched by FinishBox.
    HRESULT WriteHeader(MP4BoxIO* io);
    HRESULT WriteFullHeader(MP4BoxIO* io, uint8_t version, uint32_t full_flags);
    HRESULT FinishBox(MP4BoxIO* io);
    // Takes the 64-bit form (ISO/IEC 14496-12, 4.2) when the box passes 4 GiB; the caller must
    // then have left 8 bytes of room behind the header.
    HRESULT FinishBox64(MP4BoxIO* io);
    HRESULT WriteChildren(MP4BoxIO* io);

    // Reads the version and flags of a full box, and refuses a version above `highest_version`.
    HRESULT ReadFullHeader(MP4BoxIO* io, uint8_t* version, uint32_t* full_flags,
                           uint8_t highest_version);
    // An unsigned number of 1, 2, 3 or 4 bytes for the codes 0 to 3; 0 for any other code.
    HRESULT ReadUIntBySize(MP4BoxIO* io, int code, uint32_t* value);
    // The body's bytes from the position of `io` to the box's end.
    int64_t BytesLeft(MP4BoxIO* io) const { return offset + size - io->GetPosition(); }
    // Refuses a count read from the file when its entries cannot fit in what is left of the body.
    HRESULT CheckCount(MP4BoxIO* io, uint64_t count, uint64_t entry_bytes) const;

private:
    // Containers nest no deeper than this when read, so that a hostile file cannot exhaust the
    // stack.
    static constexpr int kMaxNesting = 32;
    int depth_ = 0;
};

// Makes the box object for a type code met in a stream.
class BOX_Generator {
public:
    virtual ~BOX_Generator() = default;

    // The class that the type stands for, or a plain box whose body is skipped.
    virtual std::unique_ptr<BOX_BASE> Create(uint32_t type);
};

// The one generator of the module, which every box refers to.
BOX_Generator* TheBoxGenerator();

}  // namespace ZOLT_BOX
