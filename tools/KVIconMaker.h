#pragma once

#include "logic/base/KVError.h"

#include <optional>
#include <string>

// The application icon as PNG bytes, KVIcnsFile::iconSize pixels square: either a picture the user
// chose, or one drawn from the application's name.
class KVIconMaker {
public:
    // `imagePath` (any format gdk-pixbuf reads) fitted into the square with its proportions kept,
    // centred on transparency; an error saying why when it cannot be read as an image.
    static KVResult<std::string> iconFromImage(const std::string& imagePath);

    // A rounded square in a colour picked from `name`, bearing its first letter.
    static KVResult<std::string> defaultIcon(const std::string& name);

    struct Colour {
        double red;
        double green;
        double blue;
    };
    // The same name always gets the same colour, so a rebuilt application keeps its look.
    static Colour colourForName(const std::string& name);
};
