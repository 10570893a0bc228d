#pragma once

#include <gtkmm/drawingarea.h>
#include <string>

// A site's mark in the passwords pane: a filled circle with the first character of its host,
// coloured by that character so that rows of one site look alike.
class KVPasswordListIcon : public Gtk::DrawingArea {
public:
    explicit KVPasswordListIcon(int diameter);

    const std::string& nameFirstChar() const { return m_nameFirstChar; }
    void setNameFirstChar(const std::string& character);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    int m_diameter;
    std::string m_nameFirstChar = " ";
};
