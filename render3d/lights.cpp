// Fog, the eight OpenGL lights and the special light.
#include <cmath>

#include "render2d/renderer.h"
#include "objects3d/objects3d.h"
#include "platform/gl.h"
#include "render3d/rainbows3d.h"

namespace {

// Id -1 selects special mode 1 and id -3 selects mode 3. Any other negative id selects mode 2.
constexpr int SPECIAL_LIGHT_BUMP = -1;
constexpr int SPECIAL_LIGHT_SHADOWS = -3;
// These colours are packed like SetFog's colours, with red in the low byte.
constexpr int LIGHT_POINT_COLOUR = 0x80C8FF;
constexpr int SPOT_LINE_COLOUR = 0x6CAAE1;
constexpr float LIGHT_POINT_SIZE = 40;
constexpr float SPOT_LINE_WIDTH = 3;
constexpr float SPOT_LINE_LENGTH = 500;

// Shift 0 reads red, 8 reads green and 16 reads blue, each as a fraction of 255.
float Channel(int colour, int shift) { return static_cast<float>((static_cast<uint32_t>(colour) >> shift) & 0xFF) / 255; }

}  // namespace

void Rainbows3D::SetFog(int colour, int exponential, float a, float b)
{
    // Colour -1 switches fog off and leaves its other settings as they were.
    if (colour == -1) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    // In exponential fog, a is the density and b is unused.
    if (exponential != 0) {
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogf(GL_FOG_DENSITY, a);
    } else {
        glFogi(GL_FOG_MODE, GL_LINEAR);
        // Linear fog with both a and b at 0 spans the camera's near and far planes.
        if (a == 0 && b == 0) {
            a = nearPlane;
            b = farPlane;
        }
        glFogf(GL_FOG_START, a);
        glFogf(GL_FOG_END, b);
    }
    const GLfloat fogColour[4] = {Channel(colour, 0), Channel(colour, 8), Channel(colour, 16), 0};
    glFogfv(GL_FOG_COLOR, fogColour);
}

void Rainbows3D::SetLight(int id, int colour, float px, float py, float pz, float dx, float dy, float dz, float cutOff,
                          bool draw)
{
    float r = Channel(colour, 0), g = Channel(colour, 8), b = Channel(colour, 16);
    if (id < 0) {
        // The special light touches no OpenGL light. It is on when |cutOff| is at least 0.00001,
        // and its position and colour are kept for the mesh drawing.
        specialLightOn = std::fabs(cutOff) >= 0.00001f ? 1 : 0;
        specialLightPos[0] = px;
        specialLightPos[1] = py;
        specialLightPos[2] = pz;
        specialLightColour[0] = r;
        specialLightColour[1] = g;
        specialLightColour[2] = b;
        if (id == SPECIAL_LIGHT_SHADOWS) {
            specialLightMode = 3;
            // Shadow mode also switches the shadow pass on or off with the light.
            SetShadowPass(specialLightOn);
        } else if (id == SPECIAL_LIGHT_BUMP) {
            specialLightMode = 1;
        } else {
            specialLightMode = 2;
        }
        return;
    }
    // Ids wrap onto the eight lights; for example, id 9 sets light 1.
    int index = id & 7;
    GLenum light = GL_LIGHT0 + static_cast<GLenum>(index);
    uint8_t bit = static_cast<uint8_t>(1u << index);
    // A cut-off of 0 switches the light off. Lighting as a whole goes off once no bit is left.
    if (cutOff == 0) {
        glDisable(light);
        lightMask = static_cast<uint8_t>(lightMask & ~bit);
        if (lightMask == 0) glDisable(GL_LIGHTING);
        return;
    }
    glEnable(GL_LIGHTING);
    glEnable(light);
    lightMask = static_cast<uint8_t>(lightMask | bit);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    // OpenGL transforms GL_POSITION and GL_SPOT_DIRECTION by the modelview in effect at this call.
    glPushMatrix();

    const GLfloat diffuse[4] = {r, g, b, 1};
    const GLfloat black[4] = {0, 0, 0, 1};
    const GLfloat straight[1] = {180};
    bool allZero = px == 0 && py == 0 && pz == 0 && dx == 0 && dy == 0 && dz == 0;
    bool spot = false;
    Vector3 direction = NormaliseVector(Vector3{dx, dy, dz});
    // With every coordinate 0, the light becomes directional from +Z, has no specular part and is
    // never drawn.
    if (allZero) {
        const GLfloat fromZ[4] = {0, 0, 1, 0};
        glLightfv(light, GL_POSITION, fromZ);
        glLightfv(light, GL_DIFFUSE, diffuse);
        glLightfv(light, GL_SPECULAR, black);
        glLightfv(light, GL_SPOT_CUTOFF, straight);
    } else if (cutOff == 180) {
        glLightfv(light, GL_SPOT_CUTOFF, straight);
        // A w of 0 makes the light come from this direction, so the direction is negated. Pointing
        // down, (0, -1, 0) gives the position (0, 1, 0).
        const GLfloat position[4] = {-direction.x, -direction.y, -direction.z, 0};
        glLightfv(light, GL_POSITION, position);
        glLightfv(light, GL_DIFFUSE, diffuse);
        glLightfv(light, GL_SPECULAR, black);
    } else if (cutOff > 90) {
        glLightfv(light, GL_SPOT_CUTOFF, straight);
        const GLfloat position[4] = {px, py, pz, 1};
        glLightfv(light, GL_POSITION, position);
        glLightfv(light, GL_DIFFUSE, diffuse);
        glLightfv(light, GL_SPECULAR, diffuse);
    } else {
        // Also a negative or NaN cut-off: OpenGL refuses it and keeps the old one.
        spot = true;
        const GLfloat cone[1] = {cutOff};
        glLightfv(light, GL_SPOT_CUTOFF, cone);
        const GLfloat position[4] = {px, py, pz, 1};
        glLightfv(light, GL_POSITION, position);
        const GLfloat towards[3] = {direction.x, direction.y, direction.z};
        glLightfv(light, GL_SPOT_DIRECTION, towards);
        glLightfv(light, GL_DIFFUSE, diffuse);
        glLightfv(light, GL_SPECULAR, diffuse);
    }
    glPopMatrix();

    // DrawPoint and DrawLine turn lighting back on when lightMask is set.
    if (!draw || allZero) return;
    Vector3 p{px, py, pz};
    DrawPoint(p, LIGHT_POINT_COLOUR, LIGHT_POINT_SIZE);
    if (spot) {
        Vector3 end{px + SPOT_LINE_LENGTH * direction.x, py + SPOT_LINE_LENGTH * direction.y,
                    pz + SPOT_LINE_LENGTH * direction.z};
        DrawLine(p, end, SPOT_LINE_COLOUR, SPOT_LINE_WIDTH);
    }
}

void Rainbows3D::SetCameraLight(int id, int colour)
{
    // The light falls from the eye towards the origin. An eye at the origin makes all six values
    // 0, which gives the +Z light.
    SetLight(id, colour, eye[0], eye[1], eye[2], -eye[0], -eye[1], -eye[2], 180, false);
}
