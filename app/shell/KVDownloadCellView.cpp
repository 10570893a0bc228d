/*
 * Builds one row of the download list and fills it from a shared operation. The constructor lays
 * the widgets out once and takes the name and icon then; updateProgress later rereads the
 * operation and sets the texts, the bar and the buttons, while pulse moves a bar that has no
 * percentage. What to show is decided by KVDownloadRowState and KVDownloadProgressText from plain
 * values gathered here. The row connects to no signal of the operation, so it changes only when
 * its owner calls these methods.
 */
#include "shell/KVDownloadCellView.h"

#include "logic/base/KVGObjectRef.h"
#include "logic/downloads/KVDownloadOperation.h"
#include "logic/downloads/KVDownloadProgressText.h"

#include <gio/gio.h>
#include <giomm/icon.h>
#include <giomm/themedicon.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <pangomm/attrlist.h>

namespace {

constexpr int iconPixels = 32;

// The theme's icon for the type the name suggests ("report.pdf" shows a PDF), and the plain file
// icon for a name without an extension or a type the theme draws nothing for.
Glib::RefPtr<Gio::Icon> iconForName(const std::string& name)
{
    // A name such as "README" goes straight to the plain file icon.
    if (name.find('.') != std::string::npos) {
        gboolean uncertain = false;
        // Only the name is looked at: no file data is passed, and an uncertain guess is accepted
        // too.
        KVGChars type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
        if (type) {
            // The call returns a reference of our own, which the wrapper takes over, so nothing is
            // left to release.
            Glib::RefPtr<Gio::Icon> icon = Glib::wrap(g_content_type_get_icon(type.get()));
            auto theme = Gtk::IconTheme::get_default();
            if (icon && theme && theme->lookup_icon(icon, iconPixels, Gtk::IconLookupFlags(0)))
                return icon;
        }
    }
    return Gio::ThemedIcon::create("text-x-generic");
}

void configureRowButton(Gtk::Button& button, const char* icon, const char* tooltip)
{
    button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    button.set_relief(Gtk::RELIEF_NONE);
    // A click leaves the keyboard focus where it was; the Tab key still reaches the button.
    button.set_focus_on_click(false);
    button.set_valign(Gtk::ALIGN_CENTER);
    button.set_tooltip_text(tooltip);
    // Read out instead of the icon's name by screen readers.
    if (auto accessible = button.get_accessible())
        accessible->set_name(tooltip);
    // Keeps show_all_children() in the constructor from revealing the button. Its visibility
    // belongs to updateProgress alone.
    button.set_no_show_all(true);
}

void configureSmallLine(Gtk::Label& label)
{
    label.set_xalign(0);
    label.set_single_line_mode(true);
    label.set_ellipsize(Pango::ELLIPSIZE_END);
    label.get_style_context()->add_class("dim-label");
    // The attribute has no range set, so it covers the whole text and still holds after each
    // set_text.
    Pango::AttrList attributes;
    auto scale = Pango::Attribute::create_attr_scale(PANGO_SCALE_SMALL);
    attributes.insert(scale);
    label.set_attributes(attributes);
}

// The theme pads list rows; the pop-over's height is counted in whole rows of 70 points.
Glib::RefPtr<Gtk::CssProvider> rowStyle()
{
    // Made on first use and shared by all rows, so the style is parsed once.
    static Glib::RefPtr<Gtk::CssProvider> style = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data("row { padding: 0; }");
        return provider;
    }();
    return style;
}

} // namespace

KVDownloadCellView::KVDownloadCellView(std::shared_ptr<KVDownloadOperation> operation)
    : m_operation(std::move(operation))
{
    std::string name = m_operation->fileName();
    // A download without a file name yet is listed by its address, which then also serves for the
    // icon.
    if (name.empty())
        name = m_operation->url();
    imageViewIcon.set(Glib::RefPtr<const Gio::Icon>(iconForName(name)), Gtk::IconSize(Gtk::ICON_SIZE_DND));
    // The pixel size overrides the named icon size, so the picture keeps to 32 whatever the theme
    // makes of that name.
    imageViewIcon.set_pixel_size(iconPixels);
    imageViewIcon.set_valign(Gtk::ALIGN_CENTER);

    downloadName.set_text(name);
    downloadName.set_tooltip_text(name);
    downloadName.set_xalign(0);
    downloadName.set_single_line_mode(true);
    // Cutting in the middle keeps the extension in sight at the end of a long name.
    downloadName.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    configureSmallLine(downloadedBytes);
    configureSmallLine(downloadStatus);
    progressIndicator.set_no_show_all(true);
    progressIndicator.set_pulse_step(0.1);

    m_stackView.set_valign(Gtk::ALIGN_CENTER);
    m_stackView.pack_start(downloadName, Gtk::PACK_SHRINK);
    m_stackView.pack_start(downloadedBytes, Gtk::PACK_SHRINK);
    m_stackView.pack_start(progressIndicator, Gtk::PACK_SHRINK);
    m_stackView.pack_start(downloadStatus, Gtk::PACK_SHRINK);

    configureRowButton(showInFinderButton, "folder-open-symbolic", "Show in Files");
    configureRowButton(cancelDownloadButton, "process-stop-symbolic", "Cancel Download");
    configureRowButton(resumeDownloadButton, "view-refresh-symbolic", "Resume Download");
    for (Gtk::Button* button : { &showInFinderButton, &cancelDownloadButton, &resumeDownloadButton })
        m_buttons.pack_start(*button, Gtk::PACK_SHRINK);
    m_buttons.set_valign(Gtk::ALIGN_CENTER);

    m_content.set_margin_start(8);
    m_content.set_margin_end(8);
    m_content.pack_start(imageViewIcon, Gtk::PACK_SHRINK);
    m_content.pack_start(m_stackView, Gtk::PACK_EXPAND_WIDGET);
    m_content.pack_start(m_buttons, Gtk::PACK_SHRINK);
    // The pixel taken off is for the separator below: in a row of 70 the content asks for 69.
    m_content.set_size_request(-1, KVDownloadRowState::rowHeight - 1);
    m_rowView.pack_start(m_content, Gtk::PACK_EXPAND_WIDGET);
    m_separator.set_margin_start(8);
    m_separator.set_margin_end(16);
    m_rowView.pack_end(m_separator, Gtk::PACK_SHRINK);
    add(m_rowView);
    get_style_context()->add_provider(rowStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_activatable(false);
    set_selectable(false);
    // Shown by hand and left out of show_all, so a later show_all on the list does not bring back
    // a separator that hideSeparator took away.
    m_separator.set_no_show_all(true);
    m_separator.show();
    show_all_children();
    // The bar and the buttons are still hidden at this point; this first refresh shows those that
    // the state calls for. There is no earlier status text to animate from.
    updateProgress(false);
}

KVDownloadRowState::Facts KVDownloadCellView::facts() const
{
    KVDownloadRowState::Facts facts;
    facts.state = m_operation->done();
    facts.canceled = m_operation->isCanceled();
    facts.canceling = m_operation->isCanceling();
    auto resumeData = m_operation->resData();
    // Resume data that is present but equal to a default-made value counts as none.
    facts.resumable = resumeData && *resumeData != KVDownloadOperation::ResumeData {};
    facts.progress = m_operation->getProgress();
    facts.failureReason = m_operation->failureReason();
    return facts;
}

// Besides making the text, this may move the rate sample kept in the operation, which the next
// call measures from. An extra call can therefore change the speed shown, so updateProgress calls
// it once and reuses the label's text for the tooltip.
std::string KVDownloadCellView::amountText()
{
    KVDownloadProgressText::Input input;
    input.ended = KVDownloadRowState::ended(facts());
    input.downloaded = m_operation->downloaded();
    input.expectedSize = m_operation->expectedSize();
    input.lastSampleTime = m_operation->dateLastRateStat;
    input.lastSampleBytes = m_operation->lastDataStat;
    input.startTime = m_operation->dateStartDownload();
    // Microseconds to seconds: 2500000 becomes 2.5.
    input.now = g_get_monotonic_time() / 1e6;
    auto amount = KVDownloadProgressText::amount(input);
    if (amount.sample) {
        m_operation->dateLastRateStat = amount.sample->time;
        m_operation->lastDataStat = amount.sample->bytes;
    }
    return amount.text;
}

void KVDownloadCellView::updateProgress(bool animateDots)
{
    KVDownloadRowState::Facts facts = this->facts();
    downloadedBytes.set_text(amountText());
    // Speed and time left can run past a narrow row; the whole line is a hover away.
    downloadedBytes.set_tooltip_text(downloadedBytes.get_text());
    // With animateDots the present text is passed on, so the next one can continue from it;
    // otherwise an empty text starts afresh. When there is no status the label keeps what it had.
    if (auto status = KVDownloadRowState::status(facts))
        downloadStatus.set_text(KVDownloadRowState::nextStatusText(animateDots ? downloadStatus.get_text() : Glib::ustring(), *status));
    // The reason can be longer than the row; the whole of it is a hover away.
    downloadStatus.set_tooltip_text(facts.state == KVDownloadRowState::State::Failed ? downloadStatus.get_text() : Glib::ustring());

    // The value is a percentage and the bar wants 0 to 1, so 45 is set as 0.45.
    auto progress = KVDownloadRowState::progress(facts);
    progressIndicator.set_visible(progress.visible);
    // An indeterminate bar is left to pulse().
    if (!progress.indeterminate)
        progressIndicator.set_fraction(progress.value / 100.0);

    auto buttons = KVDownloadRowState::buttons(facts);
    // A hidden button cannot be reached by the keyboard either.
    for (auto [button, shown] : { std::pair { &showInFinderButton, buttons.reveal }, { &cancelDownloadButton, buttons.cancel },
                                  { &resumeDownloadButton, buttons.resume } }) {
        button->set_visible(shown);
        button->set_sensitive(shown);
    }
}

void KVDownloadCellView::pulse()
{
    // The facts are read again, as no earlier answer is kept. Pulsing a bar with a known
    // percentage would switch it to the moving block and hide the amount, so such a bar is left
    // alone. Each call moves the block by the step of a tenth set in the constructor.
    if (progressIndicator.get_visible() && KVDownloadRowState::progress(facts()).indeterminate)
        progressIndicator.pulse();
}

void KVDownloadCellView::hideSeparator(bool toHide)
{
    // A hidden separator takes no room, so the row then asks for one pixel less.
    m_separator.set_visible(!toHide);
}
