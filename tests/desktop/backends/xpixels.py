"""The X server over a connection of our own: its pixels by X's GetImage, a few milliseconds a picture,
where a tool started for each (ImageMagick's import) takes a tenth of a second of work and, on a loaded
machine, long enough to see a text cursor blink at the same moment of each blink, again and again; and
key codes for the letters the keyboard map lacks.

Only what that needs: the connection set-up (no authorisation, as Xvfb runs here), GetImage in ZPixmap
format at depth 24, 32 bits a pixel, and GetKeyboardMapping and ChangeKeyboardMapping.
"""

import socket
import struct

from PIL import Image

from backend import Failure


def _read(sock, count):
    data = b""
    while len(data) < count:
        part = sock.recv(count - len(data))
        if not part:
            raise Failure("the X server closed the connection")
        data += part
    return data


def _pad(n):
    return (4 - n % 4) % 4


class XPixels:
    def __init__(self, display):
        number = display.lstrip(":").split(".")[0]
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(20)
        self.sock.connect(f"/tmp/.X11-unix/X{number}")
        # Little-endian, protocol 11.0, no authorisation.
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        status, _, _, _, length = struct.unpack("<BBHHH", _read(self.sock, 8))
        setup = _read(self.sock, 4 * length)
        if status != 1:
            raise Failure(f"the X server refused the connection: {setup[:status and 200]!r}")
        vendor_length = struct.unpack_from("<H", setup, 16)[0]
        self.min_keycode, self.max_keycode = setup[26], setup[27]
        formats = setup[21]
        screen = 32 + vendor_length + _pad(vendor_length) + 8 * formats
        self.root = struct.unpack_from("<I", setup, screen)[0]

    def close(self):
        self.sock.close()

    def reply(self):
        # Events come unasked too (MappingNotify, when xdotool lends a key code a new symbol): passed over.
        reply = _read(self.sock, 32)
        while reply[0] & 0x7F > 1:
            reply = _read(self.sock, 32)
        if reply[0] == 0:
            raise Failure(f"X error {reply[1]} for request {reply[10]}")
        return reply, _read(self.sock, 4 * struct.unpack_from("<I", reply, 4)[0])

    def add_keysyms(self, keysyms):
        """Gives each keysym the map lacks a key code that had none, for good: xdotool then types it as any
        other, where it would lend a key code for each letter and take it back a moment later, and a game
        that has not taken in the lent map by then reads nothing at all."""
        count = self.max_keycode - self.min_keycode + 1
        self.sock.sendall(struct.pack("<BxHBBxx", 101, 2, self.min_keycode, count))
        reply, data = self.reply()
        per = reply[1]
        codes = [struct.unpack_from(f"<{per}I", data, 4 * per * k) for k in range(count)]
        have = {sym for syms in codes for sym in syms}
        free = [self.min_keycode + k for k, syms in enumerate(codes) if not any(syms)]
        wanted = [sym for sym in keysyms if sym not in have]
        for code, sym in zip(free, wanted):
            self.sock.sendall(struct.pack("<BBHBBxx", 100, 1, 2 + per, code, per) + struct.pack(f"<{per}I", sym, *[0] * (per - 1)))
        # A round trip: the map has changed before anything else is asked.
        self.sock.sendall(struct.pack("<BxHBBxx", 101, 2, self.min_keycode, 1))
        self.reply()
        return len(wanted) <= len(free)

    def get_image(self, x, y, w, h, drawable=None):
        """The RGB picture of that part of a window (the root by default), in the window's coordinates."""
        request = struct.pack("<BBHIhhHHI", 73, 2, 5, drawable or self.root, x, y, w, h, 0xFFFFFFFF)
        self.sock.sendall(request)
        reply, data = self.reply()
        depth = reply[1]
        if depth not in (24, 32) or len(data) < 4 * w * h:
            raise Failure(f"GetImage gave depth {depth} and {len(data)} bytes for {w}x{h}")
        return Image.frombytes("RGB", (w, h), data[: 4 * w * h], "raw", "BGRX")
