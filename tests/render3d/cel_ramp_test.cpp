// Setting the cel ramp: from bytes and from a program's array, the fatal empty array, and the
// cel textures of the whole table deleted to be rebuilt once with the new ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/dim_array.h"
#include "objects3d/objects3d.h"
#include "render3d/rainbows3d.h"
#include "scene3d_fixture.h"
#include "tests/support/test_support.h"

namespace {

std::vector<uint8_t> Ramp() { return std::vector<uint8_t>(CelRamp.data, CelRamp.data + CelRamp.count); }

class CelRampTest : public ReturningExitTest {
protected:
    void SetUp() override
    {
        ReturningExitTest::SetUp();
        gRainbows3D = &r3_;
        CelRamp.Release();
    }
    void TearDown() override
    {
        gRainbows3D = nullptr;
        CelRamp.Release();
        ReturningExitTest::TearDown();
    }
    void SetFromArray(std::initializer_list<double> values)
    {
        DimArray<double> a;
        a.AssignList(static_cast<int>(values.size()), values.begin());
        SetCelRamp3D(a);
    }

    Rainbows3D r3_{nullptr};
};

}  // namespace

TEST_F(CelRampTest, FromAnArray)
{
    SetFromArray({0, 0.5, 1});
    EXPECT_EQ(Ramp(), (std::vector<uint8_t>{0, 127, 255}));
    // 16 bits kept in 8: above 1 wraps, negatives wrap, NaN and huge values saturate first.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SetFromArray({1.5, -0.5, nan, 1e300, -1e300, 0.999});
    EXPECT_EQ(Ramp(), (std::vector<uint8_t>{126, 129, 0, 255, 0, 254}));
    ExpectNoFailure();
    // Only the first dimension counts: element (i, 0) of a 2 x 3 array.
    DimArray<double> a;
    a.Dim(2, 3, 0, 0);
    a.At(0, 0, 0, 0) = 0.2;
    a.At(1, 0, 0, 0) = 0.4;
    a.At(1, 2, 0, 0) = 1;
    SetCelRamp3D(a);
    EXPECT_EQ(Ramp(), (std::vector<uint8_t>{51, 102}));
}

TEST_F(CelRampTest, AnEmptyArrayEndsTheProgramWithError9)
{
    SetFromArray({0.5});
    DimArray<double> empty;
    SetCelRamp3D(empty);
    ExpectFailed(9);
    EXPECT_EQ(Ramp(), (std::vector<uint8_t>{127}));  // nothing changed after the failure
}

TEST_F(CelRampTest, FromBytes)
{
    const uint8_t bytes[3] = {1, 2, 3};
    r3_.SetCelRamp(bytes, 3);
    EXPECT_EQ(Ramp(), (std::vector<uint8_t>{1, 2, 3}));
    r3_.SetCelRamp(bytes, 0);
    EXPECT_EQ(Ramp(), (std::vector<uint8_t>{255}));
    r3_.SetCelRamp(bytes, -4);
    EXPECT_EQ(Ramp(), (std::vector<uint8_t>{255}));
    std::vector<uint8_t> many(700, 9);  // beyond the first allocation of 512
    r3_.SetCelRamp(many.data(), 700);
    EXPECT_EQ(Ramp(), many);
}

namespace gltest {

class CelRampSceneTest : public Scene3DTest {};

TEST_F(CelRampSceneTest, ChangesDeleteEveryCelTextureForOneRebuild)
{
    std::vector<MeshObjectX*> parts;
    for (int object : {0, 17, OBJECT_COUNT - 1}) {
        ObjectRecord& record = r3_->objects[object];
        for (int p = 0; p < 2; ++p) {
            record.parts.Append(MeshObjectX());
            MeshObjectX& part = record.parts[record.parts.count - 1];
            part.palette.Append(0x000000FF);
            part.BuildCelTexture(false);
            ASSERT_NE(part.celTexture, 0u);
        }
        for (int p = 0; p < 2; ++p) parts.push_back(&record.parts[p]);
    }
    const uint8_t dark[2] = {10, 20}, light[2] = {200, 250};
    r3_->SetCelRamp(dark, 2);
    r3_->SetCelRamp(light, 2);
    for (MeshObjectX* part : parts) {
        EXPECT_EQ(part->celTexture, 0u);
        part->BuildCelTexture(r_->hasBgra);
        uint32_t built = part->celTexture;
        part->BuildCelTexture(r_->hasBgra);
        EXPECT_EQ(part->celTexture, built);
        std::vector<uint8_t> texels = ReadTextureLevel(built, 0);
        ASSERT_EQ(texels.size(), 64u * 4);
        EXPECT_EQ(texels[0], 200);
        EXPECT_EQ(texels[63 * 4], 250);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace gltest
