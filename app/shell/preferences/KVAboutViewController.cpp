/*
 * Builds the about pane and fills it with the standard texts, or with those texts combined with an
 * enterprise file's. The widgets are set up on the first call of view(), while the texts are ready
 * from construction. Both that first call and a later change of texts go through showTexts, so the
 * labels follow the stored texts.
 */
#include "shell/preferences/KVAboutViewController.h"

#include "logic/stores/KVPropertyList.h"

#include <glibmm/markup.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

KVAboutViewController::KVAboutViewController(const std::string& shortVersion, std::string resourcePath, bool enterpriseBuild)
    : m_resourcePath(std::move(resourcePath))
    , m_texts(KVAboutTexts::standard(shortVersion))
{
    if (enterpriseBuild)
        setEnterpriseAbout();
}

// Leaves the current texts as they are when the file can't be read. Before the pane is built only
// the stored texts change, and view() shows them later.
void KVAboutViewController::setEnterpriseAbout()
{
    auto file = KVPropertyList::readFile(m_resourcePath + "/" + KVAboutTexts::enterpriseFileName);
    if (!file)
        return;
    m_texts = KVAboutTexts::withEnterpriseTexts(std::move(m_texts), *file);
    if (m_made)
        showTexts();
}

std::string KVAboutViewController::markup(const std::vector<KVAboutTexts::Run>& runs)
{
    std::string result;
    for (const auto& run : runs) {
        // Escaping comes before the tags are added; done afterwards it would turn the tags
        // themselves into visible text.
        std::string text = Glib::Markup::escape_text(run.text);
        if (run.bold)
            text = "<b>" + text + "</b>";
        // A bold link has its bold tag inside the link tag. The address is escaped too, since a
        // quote in it would end the attribute early.
        if (!run.link.empty())
            text = "<a href=\"" + Glib::Markup::escape_text(run.link) + "\">" + text + "</a>";
        result += text;
    }
    return result;
}

Gtk::Widget& KVAboutViewController::view()
{
    if (m_made)
        return m_box;
    m_made = true;
    m_box.set_border_width(18);

    auto* icon = Gtk::make_managed<Gtk::Image>();
    // The application's own icon where it has one; the themed browser icon otherwise.
    auto icons = Gtk::Window::get_default_icon_list();
    if (!icons.empty())
        icon->set(icons.front()->scale_simple(64, 64, Gdk::INTERP_BILINEAR));
    else
        icon->set_from_icon_name("web-browser", Gtk::ICON_SIZE_DIALOG);
    // Applies to the themed icon, replacing the dialog size; the application's own icon was
    // already scaled to 64 by 64.
    icon->set_pixel_size(64);
    m_box.pack_start(*icon, Gtk::PACK_SHRINK);

    m_titleField.set_selectable(true);
    m_titleField.set_line_wrap(true);
    m_titleField.set_max_width_chars(40);
    m_titleField.set_justify(Gtk::JUSTIFY_CENTER);
    m_detailField.set_selectable(true);
    m_detailField.set_line_wrap(true);
    m_detailField.set_max_width_chars(50);
    m_detailField.set_justify(Gtk::JUSTIFY_CENTER);
    m_detailField.get_style_context()->add_class("dim-label");
    m_box.pack_start(m_titleField, Gtk::PACK_SHRINK);
    m_box.pack_start(m_detailField, Gtk::PACK_SHRINK);

    m_textField.set_line_wrap(true);
    // Sideways scrolling is off, so a word too long for a line, such as a web address, must be
    // allowed to break inside.
    m_textField.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    m_textField.set_selectable(true);
    m_textField.set_xalign(0);
    m_textField.set_yalign(0);
    m_textField.set_valign(Gtk::ALIGN_START);
    m_textField.property_margin() = 8;
    m_scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scroll.set_shadow_type(Gtk::SHADOW_IN);
    m_scroll.set_size_request(520, 260);
    m_scroll.add(m_textField);
    m_box.pack_start(m_scroll, Gtk::PACK_EXPAND_WIDGET);

    m_copyrightField.set_selectable(true);
    m_copyrightField.set_line_wrap(true);
    m_copyrightField.set_max_width_chars(60);
    m_copyrightField.set_justify(Gtk::JUSTIFY_CENTER);
    m_copyrightField.get_style_context()->add_class("dim-label");
    m_box.pack_start(m_copyrightField, Gtk::PACK_SHRINK);

    showTexts();
    return m_box;
}

void KVAboutViewController::showTexts()
{
    m_titleField.set_markup("<span size=\"x-large\" weight=\"bold\">" + Glib::Markup::escape_text(m_texts.title) + "</span>");
    m_detailField.set_text(m_texts.detail);
    m_textField.set_markup(markup(m_texts.text));
    m_copyrightField.set_text(m_texts.copyright);
}
