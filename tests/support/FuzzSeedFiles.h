#pragma once

#include <fstream>
#include <string>
#include <vector>

// Writes `seeds` into a fuzz corpus directory as "seed-0" + extension, "seed-1" + extension,
// …; false as soon as one cannot be written completely.
inline bool writeSeedFiles(const std::string& directory, const std::vector<std::string>& seeds,
                           const std::string& extension = "") {
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(directory + "/seed-" + std::to_string(i) + extension, std::ios::binary);
        out << seeds[i];
        out.close();
        if (!out)
            return false;
    }
    return true;
}
