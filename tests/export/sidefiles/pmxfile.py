"""The first sections of a PMX file (header, vertices, indices, textures,
materials), read independently of the converter for the side-file checks."""

import struct


class PmxFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.pos = 0
        if self.take(4) != b"PMX ":
            raise ValueError("not a PMX file")
        self.version = self.unpack("<f")[0]
        n = self.unpack("<B")[0]
        g = self.unpack("<%dB" % n)
        self.encoding, self.additional_uvs = g[0], g[1]
        self.vertex_index_size, self.texture_index_size = g[2], g[3]
        self.material_index_size, self.bone_index_size = g[4], g[5]
        self.name, self.name_en, self.comment, self.comment_en = (self.text() for _ in range(4))

        self.vertices = []
        for _ in range(self.unpack("<i")[0]):
            self.vertices.append(self.vertex())
        self.index_count = self.unpack("<i")[0]
        self.pos += self.index_count * self.vertex_index_size
        self.textures = [self.text() for _ in range(self.unpack("<i")[0])]
        self.materials = [self.material() for _ in range(self.unpack("<i")[0])]

    def take(self, n):
        piece = self.data[self.pos:self.pos + n]
        if len(piece) != n:
            raise ValueError("file ends early")
        self.pos += n
        return piece

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def text(self):
        raw = self.take(self.unpack("<i")[0])
        return raw.decode("utf-16-le" if self.encoding == 0 else "utf-8")

    def bone_index(self):
        return self.unpack({1: "<b", 2: "<h", 4: "<i"}[self.bone_index_size])[0]

    def vertex(self):
        v = {"position": self.unpack("<3f"), "normal": self.unpack("<3f"), "uv": self.unpack("<2f")}
        self.unpack("<%df" % (4 * self.additional_uvs))
        kind = self.unpack("<B")[0]
        v["kind"] = kind
        if kind == 0:
            v["bones"], v["weights"] = [self.bone_index()], []
        elif kind == 1:
            v["bones"] = [self.bone_index(), self.bone_index()]
            v["weights"] = list(self.unpack("<f"))
        elif kind in (2, 4):
            v["bones"] = [self.bone_index() for _ in range(4)]
            v["weights"] = list(self.unpack("<4f"))
        elif kind == 3:
            v["bones"] = [self.bone_index(), self.bone_index()]
            v["weights"] = list(self.unpack("<f"))
            v["sdef"] = self.unpack("<9f")
        else:
            raise ValueError("deform kind %d" % kind)
        v["edge"] = self.unpack("<f")[0]
        return v

    def material(self):
        m = {"name": self.text(), "nameEn": self.text()}
        m["diffuse"] = self.unpack("<4f")
        m["specular"] = self.unpack("<3f")
        m["power"] = self.unpack("<f")[0]
        m["ambient"] = self.unpack("<3f")
        m["flags"] = self.unpack("<B")[0]
        m["edgeColor"] = self.unpack("<4f")
        m["edgeSize"] = self.unpack("<f")[0]
        tfmt = {1: "<b", 2: "<h", 4: "<i"}[self.texture_index_size]
        self.unpack(tfmt)
        self.unpack(tfmt)
        self.unpack("<B")
        shared = self.unpack("<B")[0]
        self.unpack("<B" if shared else tfmt)
        self.text()
        m["indexCount"] = self.unpack("<i")[0]
        return m
