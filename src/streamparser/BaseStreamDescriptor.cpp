/*
 * Copies, clears and clones a blob together with its valid flag; Clone uses the copy constructor
 * and so follows the assignment's rules.
 */
#include "streamparser/BaseStreamDescriptor.h"

namespace VQS {

BaseStreamDescriptor& BaseStreamDescriptor::operator=(const BaseStreamDescriptor& other) {
    if (other.valid_) {
        blob_ = other.blob_;
        valid_ = true;
    } else if (&other != this) {
        // An invalid descriptor assigned to itself keeps its blob.
        FreeBlob();
    }
    return *this;
}

void BaseStreamDescriptor::Clear() {
    FreeBlob();
    valid_ = false;
}

std::unique_ptr<BaseStreamDescriptor> BaseStreamDescriptor::Clone() const {
    return std::make_unique<BaseStreamDescriptor>(*this);
}

}  // namespace VQS
