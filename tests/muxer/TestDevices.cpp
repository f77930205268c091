/*
 * Keeps a stream's bytes in two vectors, one growing from position 0 and one from a far offset, so
 * that a huge file can be written while its middle is only counted in the size. Writes, reads and
 * seeks share one position, and each first checks its fixed failure code and then the counted
 * fault before it moves anything. The box reader at the end turns captured bytes back into boxes,
 * with positions counted from the base they were written at.
 */
#include "TestDevices.h"

#include <algorithm>
#include <cstring>

namespace test {

// The call is counted whether or not a fault is set, and compared by its index before the
// increment. With `at` 2, the third call of the kind fails; with `lasting` too, so do the fourth
// and all later ones.
bool MemoryStream::Strikes(DeviceCall call) {
    const int index = calls[static_cast<size_t>(call)]++;
    return fault.call == call && fault.at >= 0 &&
           (index == fault.at || (fault.lasting && index > fault.at));
}

// Release returns the count that is left, which still includes the caller's own reference: with
// three owners the pair goes to 4 and back to 3, and the result is 2.
ULONG MemoryStream::OtherReferences() {
    AddRef();
    return Release() - 1;
}

HRESULT MemoryStream::Write(const void* data, ULONG count, ULONG* written) {
    // Returns before Strikes, so a call refused here does not use up an index of `fault.at`.
    if (FAILED(write_failure)) {
        return write_failure;
    }
    // The limit applies before a short write halves the count: 10 bytes under a limit of 6 store
    // 3.
    count = std::min(count, write_limit);
    if (Strikes(DeviceCall::kWrite)) {
        if (!fault.short_write) {
            return STG_E_MEDIUMFULL;
        }
        count /= 2;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes of [from, to) that are stored from `stored_from` on; the sparse middle is skipped.
    const auto store = [&](Bytes& stored, int64_t stored_from, int64_t from, int64_t to) {
        if (from >= to) {
            return;
        }
        // Only ever grows, so rewriting earlier bytes after a seek keeps the later ones; bytes
        // skipped over by a seek become zeros.
        if (std::ssize(stored) < to - stored_from) {
            stored.resize(static_cast<size_t>(to - stored_from));
        }
        std::memcpy(stored.data() + (from - stored_from), bytes + (from - position),
                    static_cast<size_t>(to - from));
    };
    // With head_bytes_ 4 and tail_from_ 8, ten bytes written at 2 put positions 2 and 3 in the
    // head and 8 to 11 in the tail; 4 to 7 are dropped, yet the size becomes 12.
    const int64_t end = position + count;
    store(head_, 0, position, std::min(end, head_bytes_));
    store(tail_, tail_from_, std::max(position, tail_from_), end);
    write_sizes.push_back(count);
    position += count;
    size = std::max(size, position);
    if (written != nullptr) {
        *written = count;
    }
    return S_OK;
}

HRESULT MemoryStream::Read(void* data, ULONG count, ULONG* read) {
    if (FAILED(read_failure)) {
        return read_failure;
    }
    if (Strikes(DeviceCall::kRead)) {
        return E_FAIL;
    }
    // At or past the end this is 0, and a read cut short by the end still succeeds, so callers
    // must look at the count.
    const auto available = static_cast<ULONG>(std::clamp<int64_t>(size - position, 0, count));
    auto* bytes = static_cast<uint8_t*>(data);
    // Zeroed first because the copies below leave positions that neither vector holds untouched.
    std::memset(bytes, 0, available);
    const auto copy = [&](const Bytes& stored, int64_t stored_from) {
        const int64_t from = std::max(position, stored_from);
        const int64_t to = std::min(position + available, stored_from + std::ssize(stored));
        if (from < to) {
            std::memcpy(bytes + (from - position), stored.data() + (from - stored_from),
                        static_cast<size_t>(to - from));
        }
    };
    copy(head_, 0);
    copy(tail_, tail_from_);
    position += available;
    if (read != nullptr) {
        *read = available;
    }
    return S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) {
    if (FAILED(seek_failure)) {
        return seek_failure;
    }
    if (Strikes(DeviceCall::kSeek)) {
        return E_FAIL;
    }
    // Only absolute positions are taken. One past the end is accepted too, and the size changes
    // only when something is written there.
    if (origin != STREAM_SEEK_SET || move.QuadPart < 0) {
        return E_INVALIDARG;
    }
    position = move.QuadPart;
    seeks.push_back(position);
    if (new_position != nullptr) {
        new_position->QuadPart = static_cast<uint64_t>(position);
    }
    return S_OK;
}

uint8_t MemoryStream::At(int64_t at) const {
    if (at < std::ssize(head_) && at < head_bytes_) {
        return head_[static_cast<size_t>(at)];
    }
    if (at >= tail_from_ && at - tail_from_ < std::ssize(tail_)) {
        return tail_[static_cast<size_t>(at - tail_from_)];
    }
    return 0;
}

// Leaves the position and the call counts alone, so a test can look without disturbing a fault's
// index.
Bytes MemoryStream::Range(int64_t from, int64_t count) const {
    Bytes bytes(static_cast<size_t>(count));
    const auto copy = [&](const Bytes& stored, int64_t stored_from) {
        const int64_t begin = std::max(from, stored_from);
        const int64_t end = std::min(from + count, stored_from + std::ssize(stored));
        if (begin < end) {
            std::memcpy(bytes.data() + (begin - from), stored.data() + (begin - stored_from),
                        static_cast<size_t>(end - begin));
        }
    };
    copy(head_, 0);
    copy(tail_, tail_from_);
    return bytes;
}

FixedClock::FixedClock(int year, int month, int day, int hour, int minute, int second) {
    // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
}

}  // namespace test

namespace test {

// The position just behind the last byte is valid; a refused move leaves the reader where it was.
HRESULT BytesReader::SetPosition(int64_t to) {
    if (to < base_ || to > base_ + std::ssize(bytes_)) {
        return E_FAIL;
    }
    at_ = to;
    return S_OK;
}

HRESULT BytesReader::Read(MutableByteView data) {
    // All or nothing: with 10 bytes at base 100 and the reader at 104, 6 bytes can be read, and
    // asking for 7 fails without moving.
    if (std::ssize(data) > base_ + std::ssize(bytes_) - at_) {
        return E_FAIL;
    }
    std::memcpy(data.data(), bytes_.data() + (at_ - base_), data.size());
    at_ += std::ssize(data);
    return S_OK;
}

std::vector<std::unique_ptr<ZOLT_BOX::BOX_BASE>> ReadBoxes(Bytes bytes, int64_t base) {
    // Taken before the move below empties the vector.
    const int64_t size = std::ssize(bytes);
    BytesReader reader(std::move(bytes), base);
    ZOLT_BOX::BOX_BASE file;
    int64_t left = size;
    file.ReadChildren(&reader, &left);
    return std::move(file.children);
}

}  // namespace test
