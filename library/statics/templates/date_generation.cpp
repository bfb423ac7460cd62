#include "statics/templates/date_generation.hpp"

namespace zadezozad::templates {

std::string_view text(DateGeneration generation) {
    switch (generation) {
        case DateGeneration::Backward: return "Backward";
        case DateGeneration::Forward: return "Forward";
        case DateGeneration::Cds: return "Cds";
    }
    return "Backward";
}

}  // namespace zadezozad::templates
