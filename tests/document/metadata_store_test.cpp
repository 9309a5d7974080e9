#include "document/metadata_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelloran {
namespace {

std::vector<std::string> keys(const MetadataStore& store) {
    std::vector<std::string> out;
    for (const Entry& entry : store.entries()) out.push_back(entry.key);
    return out;
}

TEST(MetadataStore, KeepsInsertionOrderAndReplacesInPlace) {
    MetadataStore store;
    store.assign("a", "1");
    store.assign("b", "2");
    store.assign("c", "3");
    store.assign("a", "changed");
    EXPECT_EQ(keys(store), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(store.find("a")->value, "changed");

    EXPECT_TRUE(store.erase("b"));
    EXPECT_FALSE(store.erase("b"));
    store.assign("b", "again");
    EXPECT_EQ(keys(store), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(store.find("c")->value, "3");  // index still right after the erase
    EXPECT_EQ(store.find("missing"), nullptr);
}

TEST(MetadataStore, EditingDropsTheFileOrigin) {
    MetadataStore store;
    store.assign_from_file("Title", "first", "raw-1");
    store.assign_from_file("Author", "me", "raw-2");
    store.assign_from_file("Title", "last", "raw-3");  // a repeated keyword: last value, first place
    EXPECT_EQ(keys(store), (std::vector<std::string>{"Title", "Author"}));
    EXPECT_EQ(store.find("Title")->value, "last");
    EXPECT_EQ(*store.find("Title")->raw_chunk, "raw-3");

    store.assign("Author", "me");  // even an unchanged value is plain text once edited
    EXPECT_EQ(store.find("Author")->raw_chunk, nullptr);
    EXPECT_NE(store.find("Title")->raw_chunk, nullptr);
}

}  // namespace
}  // namespace pelloran
