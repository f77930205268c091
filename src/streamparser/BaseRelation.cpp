/*
 * Keeps a graph of raw pointers in step from both ends: AddPeer records the forward link and then
 * the back link, while teardown follows the forward links and uses the back links to make each
 * source forget this object.
 */
#include "streamparser/BaseRelation.h"

#include <algorithm>

namespace VQS {
namespace {

bool AddOnce(std::vector<BaseRelation*>& links, BaseRelation* link) {
    if (std::ranges::find(links, link) != links.end()) {
        return false;
    }
    links.push_back(link);
    return true;
}

}  // namespace

void BaseRelation::DisconnectAll() {
    // Each link goes before it is followed, so that a ring of peers ends.
    while (!peers_.empty()) {
        BaseRelation* const peer = peers_.back();
        peers_.pop_back();
        peer->DisconnectAll();
    }
    for (BaseRelation* const source : back_links_) {
        source->RemovePeer(this);
    }
}

void BaseRelation::RemovePeer(BaseRelation* peer) {
    std::erase(peers_, peer);
}

void BaseRelation::AddPeer(BaseRelation* peer) {
    // A peer that is already linked changes nothing at either end.
    if (AddOnce(peers_, peer)) {
        peer->AddBackLink(this);
    }
}

void BaseRelation::AddBackLink(BaseRelation* source) {
    AddOnce(back_links_, source);
}

}  // namespace VQS
