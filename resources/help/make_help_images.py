# Builds the help card's placeholder pictures: two app codes (1280 x 1280) and
# two plain-word badges (479 x 142), written as greyscale/RGBA PNG.
import struct, subprocess, zlib, sys

def png(path, w, h, rows, mode):  # mode 0 grey, 6 rgba
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, mode, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)

def code(path, text, size=1280):
    out = subprocess.run(["qrencode", "-t", "ASCII", "-m", "4", "-l", "M", text], capture_output=True, text=True, check=True).stdout
    lines = [l for l in out.split("\n") if l]
    matrix = [[l[i] == "#" for i in range(0, len(l), 2)] for l in lines]
    n = len(matrix)
    rows = []
    for y in range(size):
        my = y * n // size
        rows.append([0 if matrix[my][x * n // size] else 255 for x in range(size)])
    png(path, size, size, rows, 0)

FONT = {  # 5 x 7
    "A": ["01110","10001","10001","11111","10001","10001","10001"],
    "P": ["11110","10001","10001","11110","10000","10000","10000"],
    "S": ["01111","10000","10000","01110","00001","00001","11110"],
    "T": ["11111","00100","00100","00100","00100","00100","00100"],
    "O": ["01110","10001","10001","10001","10001","10001","01110"],
    "R": ["11110","10001","10001","11110","10100","10010","10001"],
    "E": ["11111","10000","10000","11110","10000","10000","11111"],
    "G": ["01110","10001","10000","10111","10001","10001","01111"],
    "L": ["10000","10000","10000","10000","10000","10000","11111"],
    "Y": ["10001","10001","01010","00100","00100","00100","00100"],
    " ": ["00000"] * 7,
}

def badge(path, word, w=479, h=142):
    cell = min(8, (w - 40) // (len(word) * 6))
    tw = len(word) * 6 * cell - cell
    x0, y0 = (w - tw) // 2, (h - 7 * cell) // 2
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            inside = 6 <= x < w - 6 and 6 <= y < h - 6
            on = False
            gx, gy = x - x0, y - y0
            if 0 <= gy < 7 * cell and 0 <= gx < tw:
                ci, cx = divmod(gx, 6 * cell)
                if cx < 5 * cell:
                    on = FONT[word[ci]][gy // cell][cx // cell] == "1"
            if on: row += [255, 255, 255, 255]
            elif inside: row += [20, 20, 22, 255]
            else: row += [120, 120, 124, 255]
        rows.append(row)
    png(path, w, h, rows, 6)

code("appCodeA.png", "VANTORQUELL Padwright for iPhone and iPad")
code("appCodeB.png", "VANTORQUELL Padwright for Android")
badge("storeBadgeA.png", "APP STORE")
badge("storeBadgeB.png", "GOOGLE PLAY")
