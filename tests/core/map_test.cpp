// Hash maps and sets: growth, removal, ordered maps, key comparison modes.
#include "tests/core/core_fixture.h"

#include "py/objstr.h"

namespace {

using Map = CoreTest;

ql_obj_t q(qstr n) {
    return QL_OBJ_NEW_QSTR(n);
}

TEST_F(Map, GrowthFollowsTheAllocationTable) {
    // The expected 82363 is 54908 plus its half, 82362, with the low bit set to make the size odd.
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(54908), 82363u);
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(13), 17u);
    ql_map_t map;
    ql_map_init(&map, 0);
    // A map that starts with no slots must answer a plain lookup with null and stay unallocated.
    EXPECT_EQ(ql_map_lookup(&map, q(QL_QSTR_str), QL_MAP_LOOKUP), nullptr);
    EXPECT_EQ(map.alloc, 0u);
    for (int i = 0; i < 13; ++i) {
        // The lookup only finds or makes the element; the caller stores the value. The pointer is
        // used at once because a later insertion may move the table.
        ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(i), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QL_OBJ_NEW_SMALL_INT(i * 10);
        ASSERT_GE(map.alloc, map.used) << "after key " << i;
        // Rounding a table size up gives the size itself, whereas 13 would come back as 17, so an
        // alloc that is not in the table fails here.
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(map.alloc), map.alloc) << "sizes come from the table";
    }
    for (int i = 0; i < 13; ++i) {
        ql_map_elem_t *e = ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(i), QL_MAP_LOOKUP);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->value, QL_OBJ_NEW_SMALL_INT(i * 10));
    }
    EXPECT_EQ(map.used, 13u);
}

TEST_F(Map, RemovalLeavesEmptyOrDeletedSlots) {
    ql_map_t map;
    ql_map_init(&map, 0);
    for (int i = 0; i < 5; ++i) {
        ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(i), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QL_OBJ_NEW_SMALL_INT(i);
    }
    // The slot numbers below hold only for six slots, so the test stops here if growth from zero
    // ends at another size.
    ASSERT_EQ(map.alloc, 6u);
    // Small ints hash to their value: keys 0..4 fill slots 0..4, slot 5 is empty.
    ql_map_elem_t *e = ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(4), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, QL_OBJ_NEW_SMALL_INT(4));
    // With slot 5 empty, no probe sequence runs on through slot 4, so no marker is needed there.
    EXPECT_EQ(map.table[4].key, QL_OBJ_NULL) << "next slot empty: the slot becomes empty";
    e = ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(2), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    // Slot 3 is in use, and an empty slot 2 would end the search for a key that had probed past
    // it. The sentinel tells lookups to go on.
    EXPECT_EQ(map.table[2].key, QL_OBJ_SENTINEL) << "next slot used: the slot becomes deleted";
    EXPECT_EQ(map.used, 3u);
    EXPECT_EQ(ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(3), QL_MAP_LOOKUP)->value, QL_OBJ_NEW_SMALL_INT(3));
    // A new key probing from slot 2 reuses the deleted slot.
    ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(8), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ql_const_none;
    // 8 mod 6 is 2, so key 8 starts at the slot that key 2 left.
    EXPECT_EQ(map.table[2].key, QL_OBJ_NEW_SMALL_INT(8));
    // The search passes 8 in slot 2 and 3 in slot 3, then stops at the empty slot 4.
    EXPECT_EQ(ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(2), QL_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
}

TEST_F(Map, KeyComparisonModes) {
    ql_map_t map;
    ql_map_init(&map, 0);
    ql_map_lookup(&map, q(QL_QSTR_tuple), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QL_OBJ_NEW_SMALL_INT(1);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    // A non-string key cannot be in an all-interned map: no hashing, no find.
    EXPECT_EQ(ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(7), QL_MAP_LOOKUP), nullptr);
    // A heap str with the same text is found by value.
    ql_obj_t heap = ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)"tuple", 5);
    ql_map_elem_t *e = ql_map_lookup(&map, heap, QL_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, QL_OBJ_NEW_SMALL_INT(1));
    ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(7), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ql_const_true;
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_NE(ql_map_lookup(&map, heap, QL_MAP_LOOKUP), nullptr);
    EXPECT_EQ(ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(7), QL_MAP_LOOKUP)->value, ql_const_true);
}

TEST_F(Map, OrderedMapsKeepInsertionOrder) {
    ql_map_t map;
    ql_map_init(&map, 0);
    // Set before the first insertion, so that no entry has been placed by its hash.
    map.is_ordered = 1;
    const qstr keys[] = {QL_QSTR_list, QL_QSTR_tuple, QL_QSTR_dict};
    for (int i = 0; i < 3; ++i) {
        ql_map_lookup(&map, q(keys[i]), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QL_OBJ_NEW_SMALL_INT(i);
    }
    EXPECT_EQ(map.alloc, 4u) << "ordered maps grow by 4";
    // Later entries move down to close the gap: dict goes from slot 2 to slot 1. The removed
    // element is handed back in the vacated last slot, its key null but its value 1 still
    // readable.
    ql_map_elem_t *e = ql_map_lookup(&map, q(QL_QSTR_tuple), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e, &map.table[2]);
    EXPECT_EQ(e->key, QL_OBJ_NULL);
    EXPECT_EQ(e->value, QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(map.table[0].key, q(QL_QSTR_list));
    EXPECT_EQ(map.table[1].key, q(QL_QSTR_dict));
    EXPECT_EQ(map.used, 2u);
    // Two entries plus five make seven, which takes a second step of 4 slots to reach 8; the last
    // key, 4, lands at index 2 + 4 = 6.
    for (int i = 0; i < 5; ++i) {
        ql_map_lookup(&map, QL_OBJ_NEW_SMALL_INT(i), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = ql_const_none;
    }
    EXPECT_EQ(map.alloc, 8u);
    EXPECT_EQ(map.table[6].key, QL_OBJ_NEW_SMALL_INT(4));
}

TEST_F(Map, FixedMapsOverConstantTables) {
    static const ql_rom_map_elem_t table[] = {
        {QL_OBJ_NEW_QSTR(QL_QSTR_int), QL_OBJ_NEW_SMALL_INT(1)},
        {QL_OBJ_NEW_QSTR(QL_QSTR_str), QL_OBJ_NEW_SMALL_INT(2)},
    };
    ql_map_t map;
    ql_map_init_fixed_table(&map, 2, table);
    EXPECT_EQ(ql_map_lookup(&map, q(QL_QSTR_str), QL_MAP_LOOKUP)->value, QL_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(ql_map_lookup(&map, q(QL_QSTR_list), QL_MAP_LOOKUP), nullptr);
    ql_map_clear(&map);
    EXPECT_FALSE(map.is_fixed);
    EXPECT_TRUE(map.is_ordered);
}

TEST_F(Map, SetsAddRemoveAndToggle) {
    ql_set_t set;
    ql_set_init(&set, 0);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(ql_set_lookup(&set, QL_OBJ_NEW_SMALL_INT(i), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND), QL_OBJ_NEW_SMALL_INT(i));
    }
    EXPECT_EQ(set.used, 30u);
    EXPECT_NE(ql_set_lookup(&set, QL_OBJ_NEW_SMALL_INT(29), QL_MAP_LOOKUP), QL_OBJ_NULL);
    // Kind 3 toggles membership.
    ql_set_lookup(&set, QL_OBJ_NEW_SMALL_INT(5), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(ql_set_lookup(&set, QL_OBJ_NEW_SMALL_INT(5), QL_MAP_LOOKUP), QL_OBJ_NULL);
    // The second toggle puts 5 back, which the count of 30 below depends on.
    ql_set_lookup(&set, QL_OBJ_NEW_SMALL_INT(5), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_NE(ql_set_lookup(&set, QL_OBJ_NEW_SMALL_INT(5), QL_MAP_LOOKUP), QL_OBJ_NULL);
    size_t n = 0;
    while (ql_set_remove_first(&set) != QL_OBJ_NULL) {
        ++n;
    }
    EXPECT_EQ(n, 30u);
    EXPECT_EQ(set.used, 0u);
}

} // namespace
