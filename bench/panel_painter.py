#!/usr/bin/env python3
"""Paints on a running X server as a desktop's other programs do, until it is ended.

    panel_painter.py clock X Y W H PERIOD_MS
                                            a 10 x 10 square 100 pixels beside the icon at X,Y (W by
                                            H, on the root window), on its left where the panel
                                            leaves room, painted into the panel (the top-level
                                            window under the icon) in two colours by turns, as a
                                            clock or a load graph on the panel
    panel_painter.py root PERIOD_MS         the root window's background set again, always in the
                                            same colour, and published as the root pixmap that
                                            translucent panels blend with
    panel_painter.py colors PERIOD_MS       the tray manager's suggested icon colours
                                            (_NET_SYSTEM_TRAY_COLORS on the owner of
                                            _NET_SYSTEM_TRAY_S0) written again, black and white by
                                            turns, as any X client may

Each paint waits for the server to have done it; PERIOD_MS 0 paints again at once (as fast as the
server takes it). On SIGTERM prints the number of paints. Talks to libxcb through ctypes: no module
beyond Python's own.
"""
import ctypes
import signal
import sys
import time

xcb = ctypes.CDLL("libxcb.so.1")
libc = ctypes.CDLL(None)


class Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class Screen(ctypes.Structure):
    _fields_ = [("root", ctypes.c_uint32), ("default_colormap", ctypes.c_uint32), ("white_pixel", ctypes.c_uint32),
                ("black_pixel", ctypes.c_uint32), ("current_input_masks", ctypes.c_uint32),
                ("width_in_pixels", ctypes.c_uint16), ("height_in_pixels", ctypes.c_uint16),
                ("width_in_millimeters", ctypes.c_uint16), ("height_in_millimeters", ctypes.c_uint16),
                ("min_installed_maps", ctypes.c_uint16), ("max_installed_maps", ctypes.c_uint16),
                ("root_visual", ctypes.c_uint32), ("backing_stores", ctypes.c_uint8), ("save_unders", ctypes.c_uint8),
                ("root_depth", ctypes.c_uint8), ("allowed_depths_len", ctypes.c_uint8)]


class ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(Screen)), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


class Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int16), ("y", ctypes.c_int16), ("width", ctypes.c_uint16), ("height", ctypes.c_uint16)]


class TranslateReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("same_screen", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("child", ctypes.c_uint32), ("dst_x", ctypes.c_int16),
                ("dst_y", ctypes.c_int16)]


class AtomReply(ctypes.Structure):
    _fields_ = [("response_type", ctypes.c_uint8), ("pad", ctypes.c_uint8), ("sequence", ctypes.c_uint16),
                ("length", ctypes.c_uint32), ("atom", ctypes.c_uint32)]


u8, u16, u32, i16, ptr = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int16, ctypes.c_void_p
xcb.xcb_connect.restype = ptr
xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
xcb.xcb_connection_has_error.argtypes = [ptr]
xcb.xcb_get_setup.restype = ptr
xcb.xcb_get_setup.argtypes = [ptr]
xcb.xcb_setup_roots_iterator.restype = ScreenIterator
xcb.xcb_setup_roots_iterator.argtypes = [ptr]
xcb.xcb_generate_id.restype = u32
xcb.xcb_generate_id.argtypes = [ptr]
for name, args in {
    "xcb_create_gc": [ptr, u32, u32, u32, ptr],
    "xcb_change_gc": [ptr, u32, u32, ptr],
    "xcb_poly_fill_rectangle": [ptr, u32, u32, u32, ptr],
    "xcb_get_input_focus": [ptr],
    "xcb_translate_coordinates": [ptr, u32, u32, i16, i16],
    "xcb_intern_atom": [ptr, u8, u16, ctypes.c_char_p],
    "xcb_create_pixmap": [ptr, u8, u32, u32, u16, u16],
    "xcb_change_window_attributes": [ptr, u32, u32, ptr],
    "xcb_clear_area": [ptr, u8, u32, i16, i16, u16, u16],
    "xcb_change_property": [ptr, u8, u32, u32, u32, u8, u32, ptr],
}.items():
    getattr(xcb, name).restype = Cookie
    getattr(xcb, name).argtypes = args
xcb.xcb_get_selection_owner.restype = Cookie
xcb.xcb_get_selection_owner.argtypes = [ptr, u32]
for name in ("xcb_get_input_focus_reply", "xcb_translate_coordinates_reply", "xcb_intern_atom_reply",
             "xcb_get_selection_owner_reply"):
    getattr(xcb, name).restype = ptr
    getattr(xcb, name).argtypes = [ptr, Cookie, ptr]
libc.free.argtypes = [ptr]

GC_FOREGROUND = 4
CW_BACK_PIXMAP = 1
ATOM_PIXMAP = 20
ATOM_CARDINAL = 6


def reply(function, c, cookie, kind=None):
    raw = function(c, cookie, None)
    if not raw:
        sys.exit("the server gave no answer")
    value = kind.from_address(raw) if kind else None
    copy = kind.from_buffer_copy(value) if kind else None
    libc.free(raw)
    return copy


def sync(c):
    reply(xcb.xcb_get_input_focus_reply, c, xcb.xcb_get_input_focus(c))


def main():
    c = xcb.xcb_connect(None, None)
    if xcb.xcb_connection_has_error(c):
        sys.exit("no X server")
    screen = xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(c)).data.contents
    paints = 0

    def report(*_):
        print(paints, flush=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, report)
    if sys.argv[1] == "clock":
        x, y, width, height = (int(a) for a in sys.argv[2:6])
        period = float(sys.argv[6]) / 1000
        top = reply(xcb.xcb_translate_coordinates_reply, c,
                    xcb.xcb_translate_coordinates(c, screen.root, screen.root, x + width // 2, y + height // 2),
                    TranslateReply)
        if not top.child:
            sys.exit("no window under the icon")
        icon = reply(xcb.xcb_translate_coordinates_reply, c,
                     xcb.xcb_translate_coordinates(c, screen.root, top.child, x, y), TranslateReply)
        left = icon.dst_x - 100 - 10
        gc = xcb.xcb_generate_id(c)
        xcb.xcb_create_gc(c, gc, top.child, 0, None)
        square = Rectangle(left if left >= 0 else icon.dst_x + width + 100, icon.dst_y + height // 2 - 5, 10, 10)
        colours = [ctypes.c_uint32(0x202020), ctypes.c_uint32(0xD0D0D0)]
        while True:
            xcb.xcb_change_gc(c, gc, GC_FOREGROUND, ctypes.byref(colours[paints % 2]))
            xcb.xcb_poly_fill_rectangle(c, top.child, gc, 1, ctypes.byref(square))
            sync(c)
            paints += 1
            if period:
                time.sleep(period)
    elif sys.argv[1] == "root":
        period = float(sys.argv[2]) / 1000
        pixmap = xcb.xcb_generate_id(c)
        xcb.xcb_create_pixmap(c, screen.root_depth, pixmap, screen.root, screen.width_in_pixels,
                              screen.height_in_pixels)
        gc = xcb.xcb_generate_id(c)
        colour = ctypes.c_uint32(0x1F2023)
        xcb.xcb_create_gc(c, gc, pixmap, GC_FOREGROUND, ctypes.byref(colour))
        everything = Rectangle(0, 0, screen.width_in_pixels, screen.height_in_pixels)
        xcb.xcb_poly_fill_rectangle(c, pixmap, gc, 1, ctypes.byref(everything))
        atoms = [reply(xcb.xcb_intern_atom_reply, c, xcb.xcb_intern_atom(c, 0, len(n), n), AtomReply).atom
                 for n in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID")]
        value = ctypes.c_uint32(pixmap)
        while True:
            xcb.xcb_change_window_attributes(c, screen.root, CW_BACK_PIXMAP, ctypes.byref(value))
            xcb.xcb_clear_area(c, 0, screen.root, 0, 0, 0, 0)
            for atom in atoms:
                xcb.xcb_change_property(c, 0, screen.root, atom, ATOM_PIXMAP, 32, 1, ctypes.byref(value))
            sync(c)
            paints += 1
            if period:
                time.sleep(period)
    elif sys.argv[1] == "colors":
        period = float(sys.argv[2]) / 1000
        selection, colors = (reply(xcb.xcb_intern_atom_reply, c, xcb.xcb_intern_atom(c, 0, len(n), n), AtomReply).atom
                             for n in (b"_NET_SYSTEM_TRAY_S0", b"_NET_SYSTEM_TRAY_COLORS"))
        # The owner's reply has the same layout as an atom's: its window where the atom stands.
        owner = reply(xcb.xcb_get_selection_owner_reply, c, xcb.xcb_get_selection_owner(c, selection), AtomReply).atom
        if not owner:
            sys.exit("no tray manager")
        # Normal, error, warning and success colours, 16 bits a channel.
        values = [(ctypes.c_uint32 * 12)(*([0] * 12)), (ctypes.c_uint32 * 12)(*([0xFFFF] * 12))]
        while True:
            xcb.xcb_change_property(c, 0, owner, colors, ATOM_CARDINAL, 32, 12, ctypes.byref(values[paints % 2]))
            sync(c)
            paints += 1
            if period:
                time.sleep(period)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
