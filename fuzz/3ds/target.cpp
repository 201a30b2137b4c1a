// 3DS model reader: any input ends, within its bytes, in mesh data of whole triangles with one
// normal per vertex, drawn only from vertices the file gave.
#include "FuzzInput.h"
#include "GLEngineMesh_3DSImporter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzInputTooLarge(size, 1 << 20))
        return 0;
    GLEngineMesh_3DSImporter importer(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const GLEngineMeshDataPtr mesh = importer.import();
    if (!mesh || mesh->vertexCount() % 3 != 0 || mesh->normalData().size() != mesh->verticesData().size())
        std::abort();
    // Each triangle takes at least 8 bytes of face list in the file.
    if (qsizetype(mesh->vertexCount() / 3) * 8 > qsizetype(size))
        std::abort();
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        const GLEngineVertex n = mesh->normalAt(i);
        const float length = n.x * n.x + n.y * n.y + n.z * n.z;
        if (std::isfinite(length) && length > 1.01f)
            std::abort();
    }
    return 0;
}
