#pragma once

#include "logic/preferences/KVAboutTexts.h"
#include "shell/preferences/KVPreferencePane.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <memory>
#include <string>

// The about pane: the application's name and version, its legal line, and the credits, scrolling.
class KVAboutViewController : public KVPreferencePane {
public:
    // `resourcePath`: the bundle's resources, where an enterprise build keeps its about texts.
    KVAboutViewController(const std::string& shortVersion, std::string resourcePath, bool enterpriseBuild);

    std::string title() const override { return m_texts.paneTitle; }
    Gtk::Widget& view() override;

    // Replaces the texts by those of the bundle's enterprise about file; a missing or unreadable
    // file leaves them as they are.
    void setEnterpriseAbout();

    const KVAboutTexts& texts() const { return m_texts; }
    // The labels as shown, for whoever checks them; made with the view.
    Gtk::Label& titleField() { return m_titleField; }
    Gtk::Label& detailField() { return m_detailField; }
    Gtk::Label& copyrightField() { return m_copyrightField; }
    Gtk::Label& textField() { return m_textField; }

    // The long text's runs as label markup: bold runs in <b>, links as <a>, every text escaped.
    static std::string markup(const std::vector<KVAboutTexts::Run>& runs);

private:
    void showTexts();

    std::string m_resourcePath;
    KVAboutTexts m_texts;
    bool m_made = false;
    Gtk::Box m_box { Gtk::ORIENTATION_VERTICAL, 6 };
    Gtk::Label m_titleField;
    Gtk::Label m_detailField;
    Gtk::ScrolledWindow m_scroll;
    Gtk::Label m_textField;
    Gtk::Label m_copyrightField;
};
