#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Per-region record that the patient model hands out by region name. The model fills only the
// name; the numbers keep their initial values.
class RoiProperties {
public:
    struct Note {
        std::string text;
        std::int64_t value = 0;
    };

    RoiProperties(const std::string& name, float density, float occupancy, int firstSlice,
                  int lastSlice);
    RoiProperties(const RoiProperties& other);
    RoiProperties& operator=(const RoiProperties& other);
    virtual ~RoiProperties();

    std::string name;
    float density;
    bool active;
    std::int64_t voxelCount;
    std::int64_t firstVoxel;
    std::int64_t lastVoxel;
    float occupancy;
    std::int32_t firstSlice;
    std::int32_t lastSlice;
    float volume;
    std::uint32_t flags;
    std::vector<Note> notes;
};
