/*
 * Maps a Key to an X key code on a display. It first looks up the key's XKB name in the server's
 * key-name table, then in its alias table, and as a last resort takes the key's evdev code plus
 * the offset, provided that code lies within the server's key-code range. Each lookup fetches and
 * frees its own keyboard description, so nothing is cached between calls. A result of 0 always
 * means the server has no such key.
 */
#include "platform/linux/xkb_keycodes.h"

#include <X11/XKBlib.h>

#include <array>
#include <cstring>
#include <memory>

namespace quillory {

namespace {

// Indexed by Key. Letters and digits follow the US position of the key's legend, which is how the
// W3C names them.
constexpr std::array<PhysicalKeyName, kKeyCount> kNames{{
    {"AC01", 30}, {"AB05", 48}, {"AB03", 46}, {"AC03", 32}, {"AD03", 18}, {"AC04", 33},  // A-F
    {"AC05", 34}, {"AC06", 35}, {"AD08", 23}, {"AC07", 36}, {"AC08", 37}, {"AC09", 38},  // G-L
    {"AB07", 50}, {"AB06", 49}, {"AD09", 24}, {"AD10", 25}, {"AD01", 16}, {"AD04", 19},  // M-R
    {"AC02", 31}, {"AD05", 20}, {"AD07", 22}, {"AB04", 47}, {"AD02", 17}, {"AB02", 45},  // S-X
    {"AD06", 21}, {"AB01", 44},                                                          // Y-Z
    {"AE10", 11}, {"AE01", 2}, {"AE02", 3}, {"AE03", 4}, {"AE04", 5},                    // 0-4
    {"AE05", 6}, {"AE06", 7}, {"AE07", 8}, {"AE08", 9}, {"AE09", 10},                    // 5-9
    {"AB08", 51}, {"AB09", 52}, {"AB10", 53}, {"SPCE", 57}, {"RTRN", 28}, {"TAB", 15},
    {"ESC", 1},
}};

// X key codes are evdev codes plus this offset: the "AC01" entry's evdev code 30 becomes X key
// code 38.
constexpr int kEvdevToXOffset = 8;

// XKB key names are fixed arrays of XkbKeyNameLength (four) characters, with no terminator when
// all four are used ("AC01"), so the length is bounded by the array. "TAB" is shorter and stops at
// its terminator. The comparison is exact and case-sensitive.
bool same_name(const char* xkb, std::string_view wanted) {
    const std::size_t length = strnlen(xkb, XkbKeyNameLength);
    return std::string_view(xkb, length) == wanted;
}

// Frees the description together with the names that XkbGetNames stored in it, so every return
// path of the lookup releases both.
struct KeyboardFree {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, 0, True); }
};

// Returns 0 whenever the description or the names cannot be fetched, or when neither a key name
// nor an alias matches. Real key names are searched over the whole code range before any alias is
// tried.
unsigned keycode_from_xkb_names(Display* display, std::string_view wanted) {
    std::unique_ptr<XkbDescRec, KeyboardFree> desc(XkbGetMap(display, 0, XkbUseCoreKbd));
    if (!desc) return 0;
    if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, desc.get()) != Success || !desc->names) return 0;
    const XkbNamesPtr names = desc->names;
    if (names->keys) {
        for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
            if (same_name(names->keys[code].name, wanted)) return static_cast<unsigned>(code);
        }
    }
    // An alias names the same key under another name (e.g. <LatA> for <AC01>); follow it once.
    if (names->key_aliases && names->keys) {
        for (int i = 0; i < names->num_key_aliases; ++i) {
            if (!same_name(names->key_aliases[i].alias, wanted)) continue;
            // Only one level of alias is followed: the alias's target is searched among the real
            // key names, never among the aliases again.
            const std::string_view real(names->key_aliases[i].real, strnlen(names->key_aliases[i].real, XkbKeyNameLength));
            for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
                if (same_name(names->keys[code].name, real)) return static_cast<unsigned>(code);
            }
        }
    }
    return 0;
}

}  // namespace

PhysicalKeyName physical_key_name(Key key) { return kNames[static_cast<std::size_t>(key)]; }

unsigned keycode_for_key(Display* display, Key key) {
    const PhysicalKeyName name = physical_key_name(key);
    // The XKB name is preferred because it names the key's position as the server sees it. The
    // evdev fallback only assumes the evdev driver's numbering.
    if (const unsigned code = keycode_from_xkb_names(display, name.xkb_name); code != 0) return code;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    const int code = name.evdev_code + kEvdevToXOffset;
    // A fallback code outside the server's key-code range gives 0 instead of a code the server
    // does not have.
    return code >= min_code && code <= max_code ? static_cast<unsigned>(code) : 0;
}

}  // namespace quillory
