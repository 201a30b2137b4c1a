#pragma once

// The engine's plain values, copied freely: a point, vector, rotation (degrees) or scale; an
// axis-aligned box from its smaller corner to its larger one; a colour.
struct GLEngineVertex
{
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(const GLEngineVertex&, const GLEngineVertex&) = default;
};

struct GLEngineCube
{
    GLEngineVertex start;
    GLEngineVertex end;
    friend bool operator==(const GLEngineCube&, const GLEngineCube&) = default;
};

struct GLEngineColor
{
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    friend bool operator==(const GLEngineColor&, const GLEngineColor&) = default;
};

// GL names the compatibility headers may lack.
inline constexpr unsigned GLEngineTextureRectangle = 0x84F5; // GL_TEXTURE_RECTANGLE_ARB
inline constexpr unsigned GLEngineTexture2D = 0x0DE1;        // GL_TEXTURE_2D
