// Two-way links between processing objects. The links own nothing.
#pragma once

#include <vector>

namespace VQS {

class BaseRelation {
public:
    virtual ~BaseRelation() = default;

    // Tears down this object's links and those of everything that its peers reach.
    virtual void DisconnectAll();
    virtual void RemovePeer(BaseRelation* peer);
    virtual void AddPeer(BaseRelation* peer);
    virtual void AddBackLink(BaseRelation* source);

    const std::vector<BaseRelation*>& GetPeers() const { return peers_; }

private:
    std::vector<BaseRelation*> peers_;
    std::vector<BaseRelation*> back_links_;  // the objects that have this one as a peer
};

}  // namespace VQS
