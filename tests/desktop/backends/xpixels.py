"""The X server's own pixels, by X's GetImage over a connection of our own: a few milliseconds a picture,
where a tool started for each (ImageMagick's import) takes a tenth of a second of work and, on a loaded
machine, long enough to see a text cursor blink at the same moment of each blink, again and again.

Only what the pictures need: the connection set-up (no authorisation, as Xvfb runs here) and GetImage in
ZPixmap format at depth 24, 32 bits a pixel.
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
        formats = setup[21]
        screen = 32 + vendor_length + _pad(vendor_length) + 8 * formats
        self.root = struct.unpack_from("<I", setup, screen)[0]

    def close(self):
        self.sock.close()

    def get_image(self, x, y, w, h, drawable=None):
        """The RGB picture of that part of a window (the root by default), in the window's coordinates."""
        request = struct.pack("<BBHIhhHHI", 73, 2, 5, drawable or self.root, x, y, w, h, 0xFFFFFFFF)
        self.sock.sendall(request)
        # Events come unasked too (MappingNotify, when xdotool lends a key code a new symbol): passed over.
        reply = _read(self.sock, 32)
        while reply[0] & 0x7F > 1:
            reply = _read(self.sock, 32)
        if reply[0] == 0:
            raise Failure(f"GetImage of {w}x{h} at ({x}, {y}) refused: X error {reply[1]}")
        depth = reply[1]
        length = struct.unpack_from("<I", reply, 4)[0]
        data = _read(self.sock, 4 * length)
        if depth not in (24, 32) or len(data) < 4 * w * h:
            raise Failure(f"GetImage gave depth {depth} and {len(data)} bytes for {w}x{h}")
        return Image.frombytes("RGB", (w, h), data[: 4 * w * h], "raw", "BGRX")
