// Groups: the member list and what adding and removing a layer does to its
// transform, hiding and the area it leaves, the composed transform, and the
// tree walks of a refresh (collecting areas, rendering, finishing).  A
// program may nest groups as deep as its heap allows, so every walk down
// the tree checks the machine stack at each level: too deep a tree raises
// the recursion error instead of overflowing the stack.
#include "shared-bindings/displayio/Group.h"

#include <cstring>

#include "py/objlist.h"
#include "py/objtype.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-module/displayio/draw_protocol.h"

namespace {

// A member as one of the three kinds of layer, or none.
struct layer_t {
    // Set when the member implements the draw protocol. At most one of draw, tilegrid and group is
    // non-null, so callers branch on whichever is set.
    const vectorio_draw_protocol_impl_t *draw;
    // The object the protocol functions take as self. It comes from draw_get_protocol_self and
    // need not be the member itself.
    ql_obj_t draw_self;
    displayio_tilegrid_t *tilegrid;
    displayio_group_t *group;
};

// Sorts a member into its kind. The draw protocol is asked first, then the two native types, so a
// member that offers the protocol is handled through it whatever its type. The native-base cast
// lets instances of subclasses of TileGrid or Group resolve to the native struct inside them. An
// object of no known kind comes back with all pointers null; add_layer refuses it, and the tree
// walks skip it.
layer_t layer_of(ql_obj_t member) {
    layer_t layer = {nullptr, QL_OBJ_NULL, nullptr, nullptr};
    const vectorio_draw_protocol_t *draw =
        static_cast<const vectorio_draw_protocol_t *>(ql_proto_get(QL_QSTR_protocol_draw, &member));
    if (draw != nullptr) {
        layer.draw = draw->draw_protocol_impl;
        layer.draw_self = draw->draw_get_protocol_self(member);
        return layer;
    }
    ql_obj_t native = ql_obj_cast_to_native_base(member, QL_OBJ_FROM_PTR(&displayio_tilegrid_type));
    if (native != QL_OBJ_NULL) {
        layer.tilegrid = ql_obj_to_ptr<displayio_tilegrid_t>(native);
        return layer;
    }
    native = ql_obj_cast_to_native_base(member, QL_OBJ_FROM_PTR(&displayio_group_type));
    if (native != QL_OBJ_NULL) {
        layer.group = ql_obj_to_ptr<displayio_group_t>(native);
    }
    return layer;
}

ql_obj_list_t *members_of(displayio_group_t *self) {
    return self->members.get();
}

// Raises for a read-only group. The setters call this after their test for an unchanged value, so
// writing the value a read-only group already has does not raise.
void check_readonly(const displayio_group_t *self) {
    if (self->readonly) {
        ql_raise_RuntimeError(QL_MSG(read_only));
    }
}

// Pushes this group's composed transform down one level; member groups recurse through
// displayio_group_update_transform, which also makes the stack check. Call it after
// absolute_transform and active are both up to date. Protocol layers are told of an inactive group
// by a null transform, while member groups see the zeroed one, whose scale of 0 makes them
// inactive too.
void update_child_transforms(displayio_group_t *self) {
    ql_obj_list_t *members = members_of(self);
    for (size_t i = 0; i < members->len; i++) {
        layer_t layer = layer_of(members->items[i]);
        if (layer.draw != nullptr) {
            layer.draw->draw_update_transform(layer.draw_self, self->active ? &self->absolute_transform : nullptr);
        } else if (layer.tilegrid != nullptr) {
            displayio_tilegrid_update_transform(layer.tilegrid, &self->absolute_transform);
        } else if (layer.group != nullptr) {
            displayio_group_update_transform(layer.group, &self->absolute_transform);
        }
    }
}

// Tells the direct layers that they are hidden or shown from above. Member groups carry it further
// down themselves, and stop where their own hidden flag already decides.
void propagate_hidden(displayio_group_t *self, bool hidden) {
    ql_obj_list_t *members = members_of(self);
    for (size_t i = 0; i < members->len; i++) {
        layer_t layer = layer_of(members->items[i]);
        if (layer.tilegrid != nullptr) {
            displayio_tilegrid_set_hidden_by_parent(layer.tilegrid, hidden);
        } else if (layer.group != nullptr) {
            displayio_group_set_hidden_by_parent(layer.group, hidden);
        } else if (layer.draw != nullptr) {
            // draw_set_hidden is optional in the protocol. A layer without it is marked dirty
            // instead, so that its area is drawn again with the group's new state.
            if (layer.draw->draw_set_hidden != nullptr) {
                layer.draw->draw_set_hidden(layer.draw_self, hidden);
            } else {
                layer.draw->draw_set_dirty(layer.draw_self);
            }
        }
    }
}

// Multiplies scales without wrapping: the product is formed in 64 bits and cut to 0xFFFF. For
// example 300 * 300 = 90000 gives 65535. The cap lies far above the limit of 127, so an oversized
// nest cannot wrap round to a small factor and pass the check.
uint32_t capped_product(uint32_t a, uint32_t b) {
    uint64_t product = (uint64_t)a * b;
    return product > 0xFFFF ? 0xFFFF : (uint32_t)product;
}

// The largest scale factor below the group's own, over its member groups.
uint32_t children_scale_factor(const displayio_group_t *self) {
    const ql_obj_list_t *members = self->members.get();
    // Starts at 1, the neutral factor, for a group with no member groups.
    uint32_t factor = 1;
    for (size_t i = 0; i < members->len; i++) {
        layer_t layer = layer_of(members->items[i]);
        if (layer.group != nullptr) {
            uint32_t child = displayio_group_scale_factor(layer.group);
            factor = child > factor ? child : factor;
        }
    }
    return factor;
}

// The transform steps are signed 8-bit: content composed to a larger scale
// would wrap and draw at a wrong size, so it is refused.  `fixed` is the
// factor around the scale being set or the layer being added.
void check_composed_scale(uint32_t fixed, uint32_t proposed) {
    // A fixed factor of 0 means that nothing around the scale is active, so there is no composed
    // scale to limit yet. With fixed = 6, a proposed 21 passes (126), while 22 is refused (132)
    // and the error names 127 / 6 = 21 as the largest value.
    if (fixed != 0 && capped_product(fixed, proposed) > DISPLAYIO_GROUP_MAX_COMPOSED_SCALE) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_at_most), QL_QSTR_scale,
                                 (int)(DISPLAYIO_GROUP_MAX_COMPOSED_SCALE / fixed));
    }
}

// Whether `group` is `inner` or holds it somewhere below.
bool tree_holds(displayio_group_t *group, const displayio_group_t *inner) {
    // Also guards add_layer: the whole tree of a new group is searched before anything is changed,
    // so one that is too deep raises here first.
    ql_cstack_check();
    if (group == inner) {
        return true;
    }
    ql_obj_list_t *members = members_of(group);
    for (size_t i = 0; i < members->len; i++) {
        layer_t layer = layer_of(members->items[i]);
        if (layer.group != nullptr && tree_holds(layer.group, inner)) {
            return true;
        }
    }
    return false;
}

// Checks a new layer and binds it to the group: it gets the transform and, for tile grids and
// groups, the hiding in force. The member list is left to the caller, which stores the layer after
// this returns, so a refused layer never enters the list.
void add_layer(displayio_group_t *self, ql_obj_t layer_obj) {
    check_readonly(self);
    layer_t layer = layer_of(layer_obj);
    // A group inside its own tree would make every walk of it endless.
    if (layer.group != nullptr && tree_holds(layer.group, self)) {
        ql_raise_ValueError(QL_MSG(group_cannot_hold_itself));
    }
    // An inactive group is not checked here. When its tree is later added to an active group, the
    // scale factor taken then includes the scales nested inside it.
    if (layer.group != nullptr && self->active) {
        check_composed_scale(self->absolute_transform.scale, displayio_group_scale_factor(layer.group));
    }
    if (layer.draw != nullptr) {
        // This call marks the layer and reports the earlier mark in one step. When it returns true
        // the layer belonged to a group before, and it stays marked.
        if (layer.draw->draw_set_in_group(layer.draw_self, true)) {
            ql_raise_ValueError(QL_MSG(layer_already_in_a_group));
        }
        layer.draw->draw_update_transform(layer.draw_self, self->active ? &self->absolute_transform : nullptr);
    } else if (layer.tilegrid != nullptr) {
        if (layer.tilegrid->in_group) {
            ql_raise_ValueError(QL_MSG(layer_already_in_a_group));
        }
        layer.tilegrid->in_group = true;
        displayio_tilegrid_update_transform(layer.tilegrid, &self->absolute_transform);
        // Either flag hides the members, so the layer receives the two combined.
        displayio_tilegrid_set_hidden_by_parent(layer.tilegrid, self->hidden || self->hidden_by_parent);
    } else if (layer.group != nullptr) {
        if (layer.group->in_group) {
            ql_raise_ValueError(QL_MSG(layer_already_in_a_group));
        }
        // Marked last: a tree too deep for these walks stays free to go
        // elsewhere.
        displayio_group_update_transform(layer.group, &self->absolute_transform);
        displayio_group_set_hidden_by_parent(layer.group, self->hidden || self->hidden_by_parent);
        layer.group->in_group = true;
    } else {
        ql_raise_ValueError(QL_MSG(layer_must_be_a_group_or_tilegrid_subclass));
    }
}

// Unbinds the layer at index and records the area it leaves. The list still holds the layer
// afterwards: the caller must pop it or overwrite the slot. The index is not checked here.
void remove_layer(displayio_group_t *self, size_t index) {
    check_readonly(self);
    layer_t layer = layer_of(members_of(self)->items[index]);
    displayio_area_t removed_area;
    bool had_area = false;
    if (layer.draw != nullptr) {
        // The area must be asked for before the transform is taken away, since it describes where
        // the layer stood under that transform.
        had_area = layer.draw->draw_get_dirty_area(layer.draw_self, &removed_area);
        layer.draw->draw_update_transform(layer.draw_self, nullptr);
        layer.draw->draw_set_in_group(layer.draw_self, false);
    } else if (layer.tilegrid != nullptr) {
        layer.tilegrid->in_group = false;
        had_area = displayio_tilegrid_get_previous_area(layer.tilegrid, &removed_area);
        displayio_tilegrid_update_transform(layer.tilegrid, nullptr);
    } else if (layer.group != nullptr) {
        // Freed last: a tree too deep for these walks stays where it is.
        had_area = displayio_group_get_previous_area(layer.group, &removed_area);
        displayio_group_update_transform(layer.group, nullptr);
        layer.group->in_group = false;
    }
    if (had_area) {
        // dirty_area has a meaning only while item_removed is set. The first removal after a
        // refresh therefore overwrites the old contents, and later ones grow the rectangle to
        // enclose both areas.
        if (self->item_removed) {
            displayio_area_union(&self->dirty_area, &removed_area, &self->dirty_area);
        } else {
            displayio_area_copy(&removed_area, &self->dirty_area);
        }
        self->item_removed = true;
    }
}

// Shared edges count as inside, so equal areas contain each other.
bool contains(const displayio_area_t *outer, const displayio_area_t *inner) {
    return inner->x1 >= outer->x1 && inner->y1 >= outer->y1 && inner->x2 <= outer->x2 && inner->y2 <= outer->y2;
}

// Drops every area of the list (up to tail) that lies inside another one;
// of two equal areas the earlier stays.
const displayio_area_t *filter_out_redundant_areas(const displayio_area_t *head, const displayio_area_t *tail) {
    // The last area kept before a, whose link is changed when a is dropped. While it is null,
    // dropping a moves the head instead.
    displayio_area_t *previous_a = nullptr;
    displayio_area_t *a = const_cast<displayio_area_t *>(head);
    while (a != nullptr && a != tail) {
        bool a_removed = false;
        // The last area kept before b. It starts as a itself, so removing the area right after a
        // corrects a's own link.
        displayio_area_t *previous_b = a;
        displayio_area_t *b = const_cast<displayio_area_t *>(a->next.get());
        while (b != nullptr && b != tail) {
            // With a = (0,0)-(10,10) and b = (2,2)-(5,5), b is unlinked and the scan goes on from
            // the same previous_b. In the opposite order the test below drops a instead, and its
            // scan ends there.
            if (contains(a, b)) {
                previous_b->next = b->next;
                b = const_cast<displayio_area_t *>(b->next.get());
                continue;
            }
            if (contains(b, a)) {
                if (previous_a != nullptr) {
                    previous_a->next = a->next;
                } else {
                    head = a->next.get();
                }
                a_removed = true;
                break;
            }
            previous_b = b;
            b = const_cast<displayio_area_t *>(b->next.get());
        }
        if (!a_removed) {
            previous_a = a;
        }
        // A dropped area keeps its own next link, so the walk can continue from it.
        a = const_cast<displayio_area_t *>(a->next.get());
    }
    return head;
}

// Builds the list by putting areas in front of tail and returning the new head. It recurses into
// itself and not into displayio_group_get_refresh_areas, so the filter runs once over the complete
// list. The group's hidden flag is not tested: what a layer has to report is decided per layer.
const displayio_area_t *collect_refresh_areas(displayio_group_t *self, const displayio_area_t *tail) {
    ql_cstack_check();
    if (self->item_removed) {
        // The list node is the group's own dirty_area, so nothing is allocated. It must not be
        // changed while the list is in use.
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    ql_obj_list_t *members = members_of(self);
    // Walked from the top down. Since each step adds in front, areas of lower members end up
    // nearer the head.
    for (size_t i = members->len; i-- > 0;) {
        layer_t layer = layer_of(members->items[i]);
        if (layer.draw != nullptr) {
            tail = layer.draw->draw_get_refresh_areas(layer.draw_self, tail);
        } else if (layer.tilegrid != nullptr) {
            if (!displayio_tilegrid_get_rendered_hidden(layer.tilegrid)) {
                tail = displayio_tilegrid_get_refresh_areas(layer.tilegrid, tail);
            }
        } else if (layer.group != nullptr) {
            tail = collect_refresh_areas(layer.group, tail);
        }
    }
    return tail;
}

}  // namespace

// Multiplies the group's scale by the largest factor among its member groups, recursing through
// children_scale_factor. A group of scale 2 holding groups with factors 3 and 5 gives 10.
uint32_t displayio_group_scale_factor(const displayio_group_t *self) {
    ql_cstack_check();
    return capped_product(self->scale, children_scale_factor(self));
}

// Starts a group with no members and no parent. The scale and position are narrowed to 16 bits
// without a check here, so the caller must pass values that fit. The group stays inactive until
// displayio_group_update_transform gives it a parent transform with a non-zero scale.
void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, ql_int_t x, ql_int_t y) {
    self->members = ql_obj_to_ptr<ql_obj_list_t>(ql_obj_new_list(0, nullptr));
    self->x = (int16_t)x;
    self->y = (int16_t)y;
    self->item_removed = false;
    self->in_group = false;
    self->active = false;
    self->readonly = false;
    self->scale = (uint16_t)scale;
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) {
    return self->hidden;
}

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    if (self->hidden == hidden) {
        return;
    }
    check_readonly(self);
    self->hidden = hidden;
    // The layers are already hidden from above, and passing on false would show them inside a
    // hidden parent. The stored flag is consulted when the parent shows its layers again.
    if (self->hidden_by_parent) {
        return;
    }
    propagate_hidden(self, hidden);
}

void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    ql_cstack_check();
    if (self->hidden_by_parent == hidden) {
        return;
    }
    check_readonly(self);
    self->hidden_by_parent = hidden;
    // The group's own flag keeps the layers hidden, so the parent's change makes no difference to
    // them.
    if (self->hidden) {
        return;
    }
    propagate_hidden(self, hidden);
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) {
    return self->scale;
}

// Rescales the group in place by dividing its old scale out of the composed transform and
// multiplying the new one in. All checks come before the first write, so a refused scale leaves
// the group as it was. The current scale must not be 0, as it is the divisor.
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    if (self->scale == scale) {
        return;
    }
    check_readonly(self);
    if (scale > 32767) {
        ql_raise_ValueError_varg(QL_MSG(arg_must_be_in_range), QL_QSTR_scale, 1, 32767);
    }
    displayio_buffer_transform_t *t = &self->absolute_transform;
    // The composed scale is the parent's times the group's own, so this division is exact. In an
    // inactive group it gives 0, which skips the check below and leaves the transform zero.
    uint32_t parent_scale = t->scale / self->scale;
    check_composed_scale(capped_product(parent_scale, children_scale_factor(self)), scale);
    // The division recovers the parent's signed step. With dx = -6 and an old scale of 3 the
    // parent's step is -2, and a new scale of 4 gives -8. This must happen before self->scale is
    // overwritten.
    t->dx = (int8_t)(scale * (t->dx / (int32_t)self->scale));
    t->dy = (int8_t)(scale * (t->dy / (int32_t)self->scale));
    t->scale = (uint8_t)(parent_scale * scale);
    self->scale = (uint16_t)scale;
    update_child_transforms(self);
}

ql_int_t common_hal_displayio_group_get_x(displayio_group_t *self) {
    return self->x;
}

// Shifts the composed origin by the change in x times the parent's step, found by dividing the
// group's scale out of its own step. With dx = 6 and scale 3 that step is 2, so moving x from 5 to
// 8 adds 6. In an inactive group the steps are 0: the position is stored, and the origin is worked
// out once a parent transform arrives.
void common_hal_displayio_group_set_x(displayio_group_t *self, ql_int_t x) {
    if (self->x == x) {
        return;
    }
    check_readonly(self);
    displayio_buffer_transform_t *t = &self->absolute_transform;
    // With the axes transposed, the group's x runs along the display's y. This must agree with the
    // swap in displayio_group_update_transform.
    if (t->transpose_xy) {
        t->y = (uint16_t)(t->y + (x - self->x) * (t->dy / (int32_t)self->scale));
    } else {
        t->x = (uint16_t)(t->x + (x - self->x) * (t->dx / (int32_t)self->scale));
    }
    self->x = (int16_t)x;
    update_child_transforms(self);
}

ql_int_t common_hal_displayio_group_get_y(displayio_group_t *self) {
    return self->y;
}

// Mirrors the x setter: the step is the parent's along the axis that the group's y maps to.
void common_hal_displayio_group_set_y(displayio_group_t *self, ql_int_t y) {
    if (self->y == y) {
        return;
    }
    check_readonly(self);
    displayio_buffer_transform_t *t = &self->absolute_transform;
    if (t->transpose_xy) {
        t->x = (uint16_t)(t->x + (y - self->y) * (t->dx / (int32_t)self->scale));
    } else {
        t->y = (uint16_t)(t->y + (y - self->y) * (t->dy / (int32_t)self->scale));
    }
    self->y = (int16_t)y;
    update_child_transforms(self);
}

// Composes the transform from the parent's and passes it down the whole subtree. A null parent, or
// one with scale 0, deactivates the group. The scale test matters because an inactive parent group
// passes its zeroed transform and not a null pointer.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent_transform) {
    ql_cstack_check();
    self->active = parent_transform != nullptr && parent_transform->scale != 0;
    displayio_buffer_transform_t *t = &self->absolute_transform;
    if (self->active) {
        int16_t px = self->x, py = self->y;
        // The parent's dx and dy are steps along the display's axes, so in a transposed tree the
        // position is swapped to match them.
        if (parent_transform->transpose_xy) {
            std::swap(px, py);
        }
        // With parent x = 10, dx = 2 and a group x of 5, the origin is 20; with a negative step, x
        // = 100 and dx = -2, it is 90. A result below 0 wraps in the unsigned 16-bit field.
        t->x = (uint16_t)(parent_transform->x + parent_transform->dx * px);
        t->y = (uint16_t)(parent_transform->y + parent_transform->dy * py);
        // The step is signed 8-bit. The limit of 127 that check_composed_scale enforces is what
        // keeps this product from wrapping.
        t->dx = (int8_t)(parent_transform->dx * self->scale);
        t->dy = (int8_t)(parent_transform->dy * self->scale);
        t->transpose_xy = parent_transform->transpose_xy;
        t->mirror_x = parent_transform->mirror_x;
        t->mirror_y = parent_transform->mirror_y;
        t->scale = (uint8_t)(parent_transform->scale * self->scale);
    } else {
        // The zeroed transform is what member groups, and the position and scale setters,
        // recognise as inactive or multiply to nothing.
        memset(t, 0, sizeof(*t));
    }
    update_child_transforms(self);
}

void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ql_obj_t layer) {
    // Comes first because it may raise, and the list must then be unchanged.
    add_layer(self, layer);
    ql_obj_list_insert(QL_OBJ_FROM_PTR(members_of(self)), index, layer);
}

ql_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    // Reads the member through its index, so it has to run before the pop shifts the list.
    remove_layer(self, index);
    return ql_obj_list_pop(QL_OBJ_FROM_PTR(members_of(self)), index);
}

ql_int_t common_hal_displayio_group_index(displayio_group_t *self, ql_obj_t layer) {
    ql_obj_t args[2] = {QL_OBJ_FROM_PTR(members_of(self)), layer};
    // The argument count of 2 covers the list and the value, with no start or stop bound, so the
    // whole list is searched.
    ql_obj_t index = ql_seq_index_obj(ql_obj_items_of_list(members_of(self)), 2, args);
    return QL_OBJ_SMALL_INT_VALUE(index);
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    return members_of(self)->len;
}

// The index is used unchecked: the caller must keep it below the length.
ql_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    return members_of(self)->items[index];
}

void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ql_obj_t layer) {
    // The new layer is accepted before the old one is let go, so a refusal leaves the old layer in
    // place. Storing a layer in the slot it already occupies is refused as well, since it is still
    // marked as in a group.
    add_layer(self, layer);
    remove_layer(self, index);
    members_of(self)->items[index] = layer;
}

bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area) {
    ql_cstack_check();
    // Stays true while no area has been found. The output area is written only once there is one,
    // so the caller must not read it after a false result.
    bool first = true;
    ql_obj_list_t *members = members_of(self);
    for (size_t i = 0; i < members->len; i++) {
        layer_t layer = layer_of(members->items[i]);
        displayio_area_t layer_area;
        bool has_area = false;
        if (layer.tilegrid != nullptr) {
            has_area = displayio_tilegrid_get_previous_area(layer.tilegrid, &layer_area);
        } else if (layer.group != nullptr) {
            has_area = displayio_group_get_previous_area(layer.group, &layer_area);
        }
        if (!has_area) {
            continue;
        }
        if (first) {
            displayio_area_copy(&layer_area, area);
            first = false;
        } else {
            displayio_area_union(area, &layer_area, area);
        }
    }
    // Areas uncovered by earlier removals count too. Otherwise, taking this group out of its
    // parent before the next refresh would lose them.
    if (self->item_removed) {
        if (first) {
            displayio_area_copy(&self->dirty_area, area);
            first = false;
        } else {
            displayio_area_union(area, &self->dirty_area, area);
        }
    }
    return !first;
}

const displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, const displayio_area_t *tail) {
    const displayio_area_t *head = collect_refresh_areas(self, tail);
    // Only areas in front of tail are compared or unlinked; a list passed in as tail is kept
    // whole.
    return filter_out_redundant_areas(head, tail);
}

bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    ql_cstack_check();
    // hidden_by_parent needs no test here: a hidden parent returns at this point in its own call,
    // before it reaches this group.
    if (self->hidden) {
        return false;
    }
    // A layer's drawing may run Python code (a bitmap read from a block
    // device written in Python) that takes layers out of this group: the
    // list is read again at every step, never past its length now.
    for (size_t i = members_of(self)->len; i > 0;) {
        ql_obj_list_t *members = members_of(self);
        // If i is 5 and drawing has cut the list to 3 members, i becomes 3 and the next layer
        // drawn is index 2.
        i = i < members->len ? i : members->len;
        // The list may have been emptied since the loop condition was tested, and i-- would then
        // wrap.
        if (i == 0) {
            break;
        }
        i--;
        layer_t layer = layer_of(members->items[i]);
        bool covered = false;
        if (layer.draw != nullptr) {
            covered = layer.draw->draw_fill_area(layer.draw_self, colorspace, area, mask, buffer);
        } else if (layer.tilegrid != nullptr) {
            covered = displayio_tilegrid_fill_area(layer.tilegrid, colorspace, area, mask, buffer);
        } else if (layer.group != nullptr) {
            covered = displayio_group_fill_area(layer.group, colorspace, area, mask, buffer);
        }
        // A layer that returns true has covered the piece, so the layers below it are not asked.
        // The same result tells the parent group to stop too.
        if (covered) {
            return true;
        }
    }
    return false;
}

// Ends a refresh for the subtree, hidden groups included. Call it once the collected areas are no
// longer needed: after the flag is cleared, the next removal overwrites dirty_area, which may be a
// node of that list.
void displayio_group_finish_refresh(displayio_group_t *self) {
    ql_cstack_check();
    self->item_removed = false;
    ql_obj_list_t *members = members_of(self);
    for (size_t i = members->len; i-- > 0;) {
        layer_t layer = layer_of(members->items[i]);
        if (layer.draw != nullptr) {
            layer.draw->draw_finish_refresh(layer.draw_self);
        } else if (layer.tilegrid != nullptr) {
            displayio_tilegrid_finish_refresh(layer.tilegrid);
        } else if (layer.group != nullptr) {
            displayio_group_finish_refresh(layer.group);
        }
    }
}
