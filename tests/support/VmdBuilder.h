#pragma once

#include <array>
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace VELMORA {

// Writes VMD motion files from plain records, in the file's own coordinates:
// the reader tests build small motions with it, and the sample motion is
// written with it. Names are raw Shift-JIS bytes, cut or NUL-padded to their
// field.
class VmdBuilder {
public:
    struct BoneKey {
        std::string name;
        u32 frame = 0;
        std::array<f32, 3> position{0, 0, 0};
        std::array<f32, 4> rotation{0, 0, 0, 1};
        // The first 16 of the 64 interpolation bytes: x1, y1, x2, y2 of the X,
        // Y, Z and rotation curves (byte c, c + 4, c + 8, c + 12); the rest
        // are written as zeros. Default: straight lines.
        std::array<u8, 16> curves{20, 20, 20, 20, 20, 20, 20, 20, 107, 107, 107, 107, 107, 107, 107, 107};
        // Rows 1 to 3 as the animation editor writes them: the first row
        // shifted by 1, 2 and 3 bytes, holding the curve bytes as they were
        // before a physics switch overwrote bytes 2 and 3 of the first row.
        bool shiftedRows = false;
        std::array<u8, 2> switchBytes{0, 0};
    };

    struct MorphKey {
        std::string name;
        u32 frame = 0;
        f32 weight = 0;
    };

    struct CameraKey {
        u32 frame = 0;
        f32 distance = 0;
        std::array<f32, 3> position{0, 0, 0};
        std::array<f32, 3> rotation{0, 0, 0};
        std::array<u8, 24> curves{};
        u32 viewAngle = 30;
        u8 perspective = 0;
    };

    struct LightKey {
        u32 frame = 0;
        std::array<f32, 3> colour{0.6f, 0.6f, 0.6f};
        std::array<f32, 3> direction{-0.5f, -1.0f, 0.5f};
    };

    struct SelfShadowKey {
        u32 frame = 0;
        u8 mode = 1;
        f32 distance = 0.0f;
    };

    struct IKSwitch {
        std::string name;
        u8 enabled = 1;
    };

    struct ShowIKFrame {
        u32 frame = 0;
        u8 show = 1;
        std::vector<IKSwitch> switches;
    };

    // Physics-off mark: interpolation bytes 2 and 3.
    static void MarkPhysicsOff(BoneKey& key)
    {
        key.curves[2] = 0x63;
        key.curves[3] = 0x0F;
    }

    std::string signature = "Vocaloid Motion Data 0002";
    std::string modelName = "model";
    std::vector<BoneKey> bones;
    std::vector<MorphKey> morphs;
    std::vector<CameraKey> cameras;
    std::vector<LightKey> lights;
    std::vector<SelfShadowKey> selfShadows;
    std::vector<ShowIKFrame> showIK;
    // How many of the optional sections (camera, light, self shadow, show
    // IK) are written: 0 ends the file after the morph section.
    u32 optionalSections = 4;

    std::vector<u8> Build() const;
    bool WriteFile(const std::string& path) const;
};

} // namespace VELMORA
