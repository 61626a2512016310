/*
 * Turns the builder's records into the bytes of a VMD file: fixed-size names, bone and morph keys,
 * then as many of the later sections as optionalSections asks for. Each list is written as its
 * count and then its keys in the order held, without sorting. WriteFile() saves what Build()
 * returns.
 */
#include "support/VmdBuilder.h"

#include <fstream>

#include "support/ByteWriter.h"

namespace VELMORA {

std::vector<u8> VmdBuilder::Build() const
{
    ByteWriter w;
    w.Fixed(signature, 30).Fixed(modelName, 20);
    w.U32(static_cast<u32>(bones.size()));
    for (const BoneKey& k : bones) {
        w.Fixed(k.name, 15).U32(k.frame);
        w.F32s({k.position[0], k.position[1], k.position[2]});
        w.F32s({k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3]});
        std::array<u8, 64> curves{};
        for (size_t i = 0; i < k.curves.size(); ++i)
            curves[i] = k.curves[i];
        // Row r repeats the first row moved r places left, its last r bytes staying zero: row 3
        // holds curve bytes 3 to 15, then three zeros. The switch bytes replace bytes 2 and 3 of
        // the first row only, since the other rows copy from the key's curves.
        if (k.shiftedRows) {
            for (size_t row = 1; row < 4; ++row)
                for (size_t i = 0; i + row < 16; ++i)
                    curves[16 * row + i] = k.curves[i + row];
            curves[2] = k.switchBytes[0];
            curves[3] = k.switchBytes[1];
        }
        w.Raw(curves.data(), curves.size());
    }
    w.U32(static_cast<u32>(morphs.size()));
    for (const MorphKey& k : morphs)
        w.Fixed(k.name, 15).U32(k.frame).F32(k.weight);
    // Sections can be left off only from the end. A value of 2 writes cameras and lights and stops
    // there, without even a zero count for self shadows.
    if (optionalSections < 1)
        return w.bytes;
    w.U32(static_cast<u32>(cameras.size()));
    for (const CameraKey& k : cameras) {
        w.U32(k.frame).F32(k.distance);
        w.F32s({k.position[0], k.position[1], k.position[2]});
        w.F32s({k.rotation[0], k.rotation[1], k.rotation[2]});
        w.Raw(k.curves.data(), k.curves.size());
        w.U32(k.viewAngle).U8(k.perspective);
    }
    if (optionalSections < 2)
        return w.bytes;
    w.U32(static_cast<u32>(lights.size()));
    for (const LightKey& k : lights) {
        w.U32(k.frame);
        w.F32s({k.colour[0], k.colour[1], k.colour[2]});
        w.F32s({k.direction[0], k.direction[1], k.direction[2]});
    }
    if (optionalSections < 3)
        return w.bytes;
    w.U32(static_cast<u32>(selfShadows.size()));
    for (const SelfShadowKey& k : selfShadows)
        w.U32(k.frame).U8(k.mode).F32(k.distance);
    if (optionalSections < 4)
        return w.bytes;
    w.U32(static_cast<u32>(showIK.size()));
    for (const ShowIKFrame& f : showIK) {
        w.U32(f.frame).U8(f.show).U32(static_cast<u32>(f.switches.size()));
        for (const IKSwitch& s : f.switches)
            w.Fixed(s.name, 20).U8(s.enabled);
    }
    return w.bytes;
}

bool VmdBuilder::WriteFile(const std::string& path) const
{
    const std::vector<u8> bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace VELMORA
