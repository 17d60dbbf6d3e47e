#include "res/DialogTemplate.h"

namespace vantrel::res {

// The string table. The application's title is deliberately absent: message
// boxes take it from the executable's name.
std::string LoadStringResource(int id)
{
    switch (id) {
    case IdsAboutBox:
        return "&About Vantrel_Tool...";
    default:
        return {};
    }
}

}  // namespace vantrel::res
