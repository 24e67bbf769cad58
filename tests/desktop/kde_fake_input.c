// SPDX-License-Identifier: MIT
/* kde_fake_input.c: pointer and keys for the KWin end-to-end test, through KWin's fake-input protocol
 * (org_kde_kwin_fake_input, which KWin opens to any client when KWIN_WAYLAND_NO_PERMISSION_CHECKS=1);
 * the test drives it line by line.
 *
 *   orbenza_kde_fake_input
 *
 * Reads commands from standard input, one a line:
 *   move X Y          the pointer to the point X,Y of the screen (logical pixels)
 *   button CODE 1|0   the button of that evdev code (0x110 the left one) pressed (1) or released (0)
 *   press KEYSYM      the key that gives that keysym (an X keysym name: Return, a, Control_L) pressed,
 *                     with the modifier keys its level needs pressed first
 *   release KEYSYM    that key released, then those modifier keys
 *   text UTF-8        each character of the text typed: pressed and released, with its modifiers
 * and answers each with "ok" once the compositor has taken it in (a round trip), or "error ..." and ends.
 * One device serves the whole test: a device made for each step would come and go under a drag.
 *
 * Keys are found in the key map the compositor hands its clients (the same the game reads them with), so
 * the text may hold any character of that layout, on any of its levels: an ë on AltGr+e with the
 * layout us(altgr-intl), say.
 */
#include "fake-input-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

struct state {
    struct wl_seat* seat;
    struct org_kde_kwin_fake_input* input;
    uint32_t input_version;
    struct xkb_context* context;
    struct xkb_keymap* keymap; /* the latest key map the seat's keyboard was given */
};

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    struct state* state = data;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !state->seat)
        state->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !state->input) {
        state->input_version = version < 4 ? version : 4;
        state->input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, state->input_version);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void on_keymap(void* data, struct wl_keyboard* keyboard, uint32_t format, int32_t fd, uint32_t size)
{
    struct state* state = data;
    (void)keyboard;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        char* text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            struct xkb_keymap* keymap = xkb_keymap_new_from_buffer(
                state->context, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            if (keymap) {
                xkb_keymap_unref(state->keymap);
                state->keymap = keymap;
            }
        }
    }
    close(fd);
}

static void on_enter(void* data, struct wl_keyboard* keyboard, uint32_t serial, struct wl_surface* surface,
                     struct wl_array* keys)
{
    (void)data, (void)keyboard, (void)serial, (void)surface, (void)keys;
}

static void on_leave(void* data, struct wl_keyboard* keyboard, uint32_t serial, struct wl_surface* surface)
{
    (void)data, (void)keyboard, (void)serial, (void)surface;
}

static void on_key(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t time, uint32_t key,
                   uint32_t state)
{
    (void)data, (void)keyboard, (void)serial, (void)time, (void)key, (void)state;
}

static void on_modifiers(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t depressed,
                         uint32_t latched, uint32_t locked, uint32_t group)
{
    (void)data, (void)keyboard, (void)serial, (void)depressed, (void)latched, (void)locked, (void)group;
}

static void on_repeat_info(void* data, struct wl_keyboard* keyboard, int32_t rate, int32_t delay)
{
    (void)data, (void)keyboard, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {on_keymap, on_enter,     on_leave,
                                                              on_key,    on_modifiers, on_repeat_info};

/* A key of the key map: its keycode (evdev's plus 8) and the modifier keys to hold for the level wanted. */
struct chord {
    xkb_keycode_t key;
    xkb_keycode_t modifiers[4];
    int modifier_count;
};

/* The modifiers a press of KEY alone sets in the key map's state. */
static xkb_mod_mask_t modifiers_of(struct xkb_keymap* keymap, xkb_keycode_t key)
{
    struct xkb_state* state = xkb_state_new(keymap);
    xkb_state_update_key(state, key, XKB_KEY_DOWN);
    const xkb_mod_mask_t mods = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
    xkb_state_unref(state);
    return mods;
}

/* Whether pressing the chord's modifier keys, then its key, gives SYM in the first layout. */
static int gives(struct xkb_keymap* keymap, const struct chord* chord, xkb_keysym_t sym)
{
    struct xkb_state* state = xkb_state_new(keymap);
    for (int i = 0; i < chord->modifier_count; ++i)
        xkb_state_update_key(state, chord->modifiers[i], XKB_KEY_DOWN);
    const int ok = xkb_state_key_get_one_sym(state, chord->key) == sym;
    xkb_state_unref(state);
    return ok;
}

/* Finds a chord that types SYM: a key with SYM on some level of the first layout, and modifier keys that
 * together set that level's modifiers, tried against the key map's own state. */
static int find_chord(struct xkb_keymap* keymap, xkb_keysym_t sym, struct chord* chord)
{
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap), max = xkb_keymap_max_keycode(keymap);
    for (xkb_level_index_t level = 0; level < 8; ++level) {
        for (xkb_keycode_t key = min; key <= max; ++key) {
            if (level >= xkb_keymap_num_levels_for_key(keymap, key, 0))
                continue;
            const xkb_keysym_t* syms;
            if (xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms) != 1 || syms[0] != sym)
                continue;
            xkb_mod_mask_t masks[8];
            const size_t mask_count = xkb_keymap_key_get_mods_for_level(keymap, key, 0, level, masks, 8);
            for (size_t m = 0; m < mask_count; ++m) {
                chord->key = key;
                chord->modifier_count = 0;
                xkb_mod_mask_t missing = masks[m];
                /* Each modifier key that sets only modifiers still missing, until none is. */
                for (xkb_keycode_t k = min; k <= max && missing && chord->modifier_count < 4; ++k) {
                    const xkb_mod_mask_t mods = modifiers_of(keymap, k);
                    if (k != key && mods && (mods & ~missing) == 0) {
                        chord->modifiers[chord->modifier_count++] = k;
                        missing &= ~mods;
                    }
                }
                if (!missing && gives(keymap, chord, sym))
                    return 1;
            }
        }
    }
    return 0;
}

static void send_key(struct org_kde_kwin_fake_input* input, xkb_keycode_t key, int pressed)
{
    org_kde_kwin_fake_input_keyboard_key(input, key - 8,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

static void press_chord(struct org_kde_kwin_fake_input* input, const struct chord* chord)
{
    for (int i = 0; i < chord->modifier_count; ++i)
        send_key(input, chord->modifiers[i], 1);
    send_key(input, chord->key, 1);
}

static void release_chord(struct org_kde_kwin_fake_input* input, const struct chord* chord)
{
    send_key(input, chord->key, 0);
    for (int i = chord->modifier_count; i-- > 0;)
        send_key(input, chord->modifiers[i], 0);
}

/* The next character of UTF-8 TEXT as a code point, moving TEXT past it; 0 at the end or on a bad byte. */
static uint32_t next_character(const char** text)
{
    const unsigned char* s = (const unsigned char*)*text;
    uint32_t c;
    int more;
    if (s[0] < 0x80)
        c = s[0], more = 0;
    else if ((s[0] & 0xe0) == 0xc0)
        c = s[0] & 0x1f, more = 1;
    else if ((s[0] & 0xf0) == 0xe0)
        c = s[0] & 0x0f, more = 2;
    else if ((s[0] & 0xf8) == 0xf0)
        c = s[0] & 0x07, more = 3;
    else
        return 0;
    for (int i = 1; i <= more; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        c = c << 6 | (s[i] & 0x3f);
    }
    *text += more + 1;
    return c;
}

static int answer(struct wl_display* display, const char* what)
{
    if (wl_display_roundtrip(display) < 0) {
        printf("error: the compositor is gone after %s\n", what);
        fflush(stdout);
        return 0;
    }
    printf("ok\n");
    fflush(stdout);
    return 1;
}

static int fail(const char* what, const char* line)
{
    printf("error: %s: %s%s", what, line, strchr(line, '\n') ? "" : "\n");
    fflush(stdout);
    return 1;
}

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "orbenza_kde_fake_input: no Wayland compositor to connect to (WAYLAND_DISPLAY=%s)\n",
                getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "");
        return 1;
    }
    struct state state = {0};
    state.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &state);
    wl_display_roundtrip(display);
    if (!state.input || state.input_version < 4 || !state.seat) {
        fprintf(stderr, "orbenza_kde_fake_input: the compositor offers no %s of version 4 and a seat\n",
                org_kde_kwin_fake_input_interface.name);
        return 1;
    }
    /* KWin takes the events of an authenticated device only. */
    org_kde_kwin_fake_input_authenticate(state.input, "Orbenza end-to-end test", "drives the game under test");
    struct wl_keyboard* keyboard = wl_seat_get_keyboard(state.seat);
    wl_keyboard_add_listener(keyboard, &keyboard_listener, &state);
    if (!answer(display, "starting"))
        return 1;

    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        double x, y;
        unsigned code, pressed;
        char name[128];
        if (sscanf(line, "move %lf %lf", &x, &y) == 2)
            org_kde_kwin_fake_input_pointer_motion_absolute(state.input, wl_fixed_from_double(x),
                                                            wl_fixed_from_double(y));
        else if (sscanf(line, "button %u %u", &code, &pressed) == 2 && pressed <= 1)
            org_kde_kwin_fake_input_button(
                state.input, code, pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        else if (sscanf(line, "press %127s", name) == 1 || sscanf(line, "release %127s", name) == 1) {
            const xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
            struct chord chord;
            if (sym == XKB_KEY_NoSymbol)
                return fail("no such keysym", line);
            if (!state.keymap || !find_chord(state.keymap, sym, &chord))
                return fail("no key of the key map gives that keysym", line);
            if (line[0] == 'p')
                press_chord(state.input, &chord);
            else
                release_chord(state.input, &chord);
        } else if (strncmp(line, "text ", 5) == 0) {
            line[strcspn(line, "\n")] = '\0';
            const char* text = line + 5;
            while (*text) {
                const uint32_t c = next_character(&text);
                struct chord chord;
                if (c == 0)
                    return fail("the text is not UTF-8", line);
                if (!state.keymap || !find_chord(state.keymap, xkb_utf32_to_keysym(c), &chord))
                    return fail("no key of the key map types a character of", line);
                press_chord(state.input, &chord);
                release_chord(state.input, &chord);
                /* One character at a time: the game reads each with the modifiers of its own. */
                if (wl_display_roundtrip(display) < 0)
                    return fail("the compositor is gone", line);
            }
        } else
            return fail("unknown command", line);
        if (!answer(display, line))
            return 1;
    }
    wl_keyboard_destroy(keyboard);
    org_kde_kwin_fake_input_destroy(state.input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    xkb_keymap_unref(state.keymap);
    xkb_context_unref(state.context);
    return 0;
}
