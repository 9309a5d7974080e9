/*
 * Drives a MetadataStore through loads, edits and erases and checks its two views against each
 * other: the ordered list from entries() and the lookup by key from find(). They have to agree
 * after an erase as well, when later entries move up while lookups go on by key. Entries come in
 * by three routes that treat raw chunks differently: assign_from_file collects them, assign drops
 * them, and put takes those of the entry it is given. Each test builds its own store, so no state
 * passes between tests.
 */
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

TEST(MetadataStore, FindsEveryKeyAfterTheIndexGrowsAndAfterErasesAnywhere) {
    MetadataStore store;
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        store.assign("key " + std::to_string(i), std::to_string(i));
        expected.push_back("key " + std::to_string(i));
    }
    // Positions shift as the loop goes: with 0 and 500 gone, "key 998" sits at place 996 of 998
    // entries and only "key 999" follows it.
    for (const int gone : {0, 500, 998, 42}) {  // first, middle, next to last, after shifts
        const std::string key = "key " + std::to_string(gone);
        EXPECT_TRUE(store.erase(key));
        std::erase(expected, key);
    }
    EXPECT_EQ(keys(store), expected);
    for (const std::string& key : expected) {
        ASSERT_NE(store.find(key), nullptr) << key;
        // The value repeats the number in the key, so a lookup that lands on a neighbour's entry
        // fails here although it is not null.
        EXPECT_EQ("key " + store.find(key)->value, key);
    }
    EXPECT_EQ(store.find("key 500"), nullptr);
    store.assign("key 500", "back");
    EXPECT_EQ(store.entries().back().key, "key 500");
    EXPECT_EQ(store.find("key 999")->value, "999");
}

TEST(MetadataStore, EditingDropsTheChunksButKeepsTheirKind) {
    MetadataStore store;
    const TextForm french{ChunkKind::iTXt, true, "fr", "Auteur"};
    store.assign_from_file("Title", "first", {}, "raw-1");
    store.assign_from_file("Author", "me", french, "raw-2");
    store.assign_from_file("Title", "last", TextForm{ChunkKind::zTXt, false, {}, {}}, "raw-3");  // repeated: last value, first place
    EXPECT_EQ(keys(store), (std::vector<std::string>{"Title", "Author"}));
    EXPECT_EQ(store.find("Title")->value, "last");
    EXPECT_EQ(store.find("Title")->raw_chunks, (std::vector<std::string>{"raw-1", "raw-3"}));
    EXPECT_EQ(store.find("Title")->form.kind, ChunkKind::zTXt);

    store.assign("Author", "me");  // even an unchanged value is written anew once edited
    const Entry* author = store.find("Author");
    EXPECT_TRUE(author->raw_chunks.empty());
    EXPECT_EQ(author->form.language, "fr");
    EXPECT_EQ(author->form.translated_key, "Auteur");
    // The edit to Author must not touch the chunks collected for Title.
    EXPECT_EQ(store.find("Title")->raw_chunks.size(), 2u);

    store.assign("New", "x");
    EXPECT_EQ(store.find("New")->form.kind, ChunkKind::tEXt);
}

TEST(MetadataStore, PutKeepsAWholeEntryInPlace) {
    MetadataStore store;
    store.assign("a", "1");
    store.assign("b", "2");
    // Unlike assign, put on a present key replaces value, form and raw chunks together, yet the
    // entry keeps its first place.
    store.put(Entry{"a", "copied", TextForm{ChunkKind::zTXt, false, {}, {}}, {"raw"}});
    store.put(Entry{"c", "3", {}, {}});
    EXPECT_EQ(keys(store), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(store.find("a")->raw_chunks, std::vector<std::string>{"raw"});
    EXPECT_EQ(store.find("a")->form.kind, ChunkKind::zTXt);
}

}  // namespace
}  // namespace pelloran
