// What is known of a stream before its first picture: a blob of header bytes, to which each
// codec's descriptor adds the parsed headers.
#pragma once

#include <memory>

#include "platform/Bytes.h"

namespace VQS {

class BaseStreamDescriptor {
public:
    BaseStreamDescriptor() = default;
    BaseStreamDescriptor(const BaseStreamDescriptor& other) { *this = other; }
    virtual ~BaseStreamDescriptor() = default;

    // From a descriptor that is not valid, this only empties the blob.
    BaseStreamDescriptor& operator=(const BaseStreamDescriptor& other);

    virtual bool IsValid() const { return valid_; }
    virtual void Clear();
    virtual void SetBlob(ByteView blob) { blob_ = Bytes(blob.begin(), blob.end()); }
    virtual std::unique_ptr<BaseStreamDescriptor> Clone() const;

    ByteView GetBlob() const { return blob_; }
    void FreeBlob() { blob_ = Bytes(); }

protected:
    bool valid_ = false;

private:
    Bytes blob_;
};

}  // namespace VQS
