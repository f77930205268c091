/*
 * Turns a type code into a box object, through a hash table gathered from the four maker families
 * on the first Create call; a code without a row gives a plain BOX_BASE.
 */
#include <unordered_map>

#include "MP4BOX/BoxMakers.h"

namespace ZOLT_BOX {
namespace {

using Table = std::unordered_map<uint32_t, std::unique_ptr<BOX_BASE> (*)(uint32_t)>;

Table BuildTable() {
    Table table;
    for (const auto family :
         {MovieBoxMakers(), FragmentBoxMakers(), SampleTableBoxMakers(), SampleEntryBoxMakers()}) {
        for (const BoxMaker& maker : family) {
            // emplace keeps the row already there, so the earlier family wins a duplicate code.
            table.emplace(maker.type, maker.make);
        }
    }
    return table;
}

}  // namespace

std::unique_ptr<BOX_BASE> BOX_Generator::Create(uint32_t type) {
    static const Table table = BuildTable();
    const auto found = table.find(type);
    if (found == table.end()) {
        return std::make_unique<BOX_BASE>(type);
    }
    return found->second(type);
}

BOX_Generator* TheBoxGenerator() {
    static BOX_Generator generator;
    return &generator;
}

}  // namespace ZOLT_BOX
