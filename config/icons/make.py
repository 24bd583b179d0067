#!/usr/bin/env python3
"""Draws the product icon and writes every size the build embeds or bundles.

The artwork: a brown rounded square with a white megaphone and two sound waves.
It is drawn once on a large canvas and box-filtered down, so every size shows the
same picture. Output (next to this script): 32x32.png, 128x128.png,
128x128@2x.png (256), icon.png (512), icon.ico (16 to 256) and default_icon.inc,
the 16 x 16 RGBA bytes of the default window icon. Only the standard library is
used, so the generated files are the same wherever this runs.

    python3 config/icons/make.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MASTER = 1536  # a common multiple of every output size
BROWN = (0x8B, 0x5A, 0x2B)
WHITE = (0xFF, 0xFF, 0xFF)
CORNER_RADIUS = 0.25  # of the side; large enough that the corner pixels stay empty at 16 px

# The megaphone in unit coordinates (x right, y down).
HORN = [(0.30, 0.43), (0.64, 0.25), (0.64, 0.75), (0.30, 0.57)]
MOUTHPIECE = (0.19, 0.40, 0.31, 0.60)
RIM = (0.62, 0.22, 0.69, 0.78)
HANDLE = (0.37, 0.55, 0.46, 0.72)
WAVE_CENTRE = (0.66, 0.50)
WAVES = [(0.12, 0.16), (0.20, 0.24)]  # inner and outer radius of each arc
WAVE_HALF_ANGLE = math.radians(38)


def in_rounded_square(x, y):
    r = CORNER_RADIUS
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return 0 <= x <= 1 and 0 <= y <= 1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rect(x, y, rect):
    x0, y0, x1, y1 = rect
    return x0 <= x <= x1 and y0 <= y <= y1


def in_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def in_waves(x, y):
    dx, dy = x - WAVE_CENTRE[0], y - WAVE_CENTRE[1]
    if dx <= 0 or abs(math.atan2(dy, dx)) > WAVE_HALF_ANGLE:
        return False
    d = math.hypot(dx, dy)
    return any(r0 <= d <= r1 for r0, r1 in WAVES)


def in_megaphone(x, y):
    if not (0.18 <= x <= 0.92 and 0.18 <= y <= 0.82):
        return False
    return (in_polygon(x, y, HORN) or in_rect(x, y, MOUTHPIECE) or in_rect(x, y, RIM)
            or in_rect(x, y, HANDLE) or in_waves(x, y))


def draw_master():
    """Premultiplied RGBA floats, one sample per master pixel centre."""
    n = MASTER
    px = [None] * (n * n)
    for j in range(n):
        y = (j + 0.5) / n
        for i in range(n):
            x = (i + 0.5) / n
            if not in_rounded_square(x, y):
                px[j * n + i] = (0.0, 0.0, 0.0, 0.0)
            else:
                c = WHITE if in_megaphone(x, y) else BROWN
                px[j * n + i] = (float(c[0]), float(c[1]), float(c[2]), 255.0)
    return px


def downsample(master, size):
    """Box filter of premultiplied samples into straight-alpha RGBA bytes."""
    f = MASTER // size
    assert f * size == MASTER
    out = bytearray(size * size * 4)
    area = f * f
    for j in range(size):
        for i in range(size):
            r = g = b = a = 0.0
            for y in range(j * f, j * f + f):
                row = y * MASTER
                for x in range(i * f, i * f + f):
                    pr, pg, pb, pa = master[row + x]
                    r += pr * pa
                    g += pg * pa
                    b += pb * pa
                    a += pa
            k = (j * size + i) * 4
            if a > 0:
                out[k:k + 4] = bytes((round(r / a), round(g / a), round(b / a), round(a / area)))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(size, rgba):
    """An icon image as a 32-bit bottom-up DIB with its AND mask (for older readers)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    stride = size * 4
    pixels = bytearray()
    for y in reversed(range(size)):
        row = rgba[y * stride:(y + 1) * stride]
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            if rgba[(y * size + x) * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """images: [(size, rgba)]; 256 is stored as PNG, the smaller sizes as DIBs."""
    blobs = [png(s, px) if s >= 256 else dib(s, px) for s, px in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (s, _), blob in zip(images, blobs):
        dim = 0 if s >= 256 else s
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    master = draw_master()
    sizes = {}
    for s in (16, 24, 32, 48, 64, 128, 256, 512):
        sizes[s] = downsample(master, s)
    for s, px in sizes.items():
        for corner in (0, s - 1, s * (s - 1), s * s - 1):
            assert px[corner * 4 + 3] == 0, f"corner pixel of {s} px not transparent"

    write("32x32.png", png(32, sizes[32]))
    write("128x128.png", png(128, sizes[128]))
    write("128x128@2x.png", png(256, sizes[256]))
    write("icon.png", png(512, sizes[512]))
    write("icon.ico", ico([(s, sizes[s]) for s in (16, 24, 32, 48, 64, 256)]))

    icon = sizes[16]
    assert len(icon) == 1024
    lines = ["// Generated by config/icons/make.py: the 16 x 16 default window icon, RGBA rows from the top."]
    for k in range(0, len(icon), 16):
        lines.append(" ".join(f"0x{b:02x}," for b in icon[k:k + 16]))
    write("default_icon.inc", ("\n".join(lines) + "\n").encode())


if __name__ == "__main__":
    main()
