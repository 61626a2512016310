#pragma once

namespace VELMORA {

class ChunkTableWriter;
class MMDModel;
class XMLConfig;

// Header of ".model.bytes" and ".extra.bytes": ints file type, 0, option
// word, vertex count, index count; floats file version, vertexScale,
// importScale. ".extra.bytes" has 0 for the option word.
void PushModelHeader(ChunkTableWriter& writer, const MMDModel& model, const XMLConfig& config, bool withOptions);

} // namespace VELMORA
