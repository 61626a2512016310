// libFuzzer target: the whole PMX reader, post-load pass included.
#include "fuzz/FuzzReader.h"
#include "model/read/MMDImporter.h"
#include "prepare/ModelImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first input and kept for later ones, so the log sink, configuration and physics
    // world are set up once per process.
    static VELMORA::FuzzReader reader;
    reader.Run(data, size, [](VELMORA::MMDModel& model, const VELMORA::XMLConfig& config,
                              VELMORA::ByteStream& stream) {
        VELMORA::MMDImporter::ParsePMX(model, config, stream);
        VELMORA::FinishImport(model, config);
    });
    return 0;
}
