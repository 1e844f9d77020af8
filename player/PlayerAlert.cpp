/*
 * Shows the alerts that CSystem raises as modal GTK dialogs and turns the user's response into a
 * button number. Install hands Present to CSystem and keeps the callback that finds the parent
 * window. Present blocks in gtk_dialog_run, whose nested main loop keeps dispatching other
 * sources; that is how Dismiss can end a box while Present waits. The pointer to the showing
 * dialog links the two and also turns away a second box.
 */
#include "PlayerAlert.h"

#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <gtk/gtk.h>

#include <string>

namespace
{

CPlayerAlert::CParent s_fnParent;
GtkWidget* s_pShowing = nullptr;

// The answer of a box that nobody answered.
constexpr int QOV_PLAYER_ALERT_OTHER = 2;

// The question icon in the flags wins over the level.
GtkMessageType MessageType(const CSysAlert& alert)
{
    if ((alert.nFlags & QOV_MSGBOX_ICON_MASK) == QOV_MSGBOX_ICON_QUESTION)
    {
        return GTK_MESSAGE_QUESTION;
    }
    switch (alert.nLevel)
    {
    case QOV_ALERT_STOP:
        return GTK_MESSAGE_ERROR;
    case QOV_ALERT_NOTE:
        return GTK_MESSAGE_INFO;
    case QOV_ALERT_CAUTION:
        return GTK_MESSAGE_WARNING;
    case QOV_ALERT_PLAIN:
        break;
    }
    return GTK_MESSAGE_OTHER;
}

// GTK 3 message dialogs show no icon of their own; the level's icon is given to them.
const char* IconName(GtkMessageType nType)
{
    switch (nType)
    {
    case GTK_MESSAGE_ERROR:
        return "dialog-error";
    case GTK_MESSAGE_INFO:
        return "dialog-information";
    case GTK_MESSAGE_WARNING:
        return "dialog-warning";
    case GTK_MESSAGE_QUESTION:
        return "dialog-question";
    default:
        return nullptr;
    }
}

int Present(const CSysAlert& alert)
{
    if (s_pShowing)
    {
        // One box at a time: calls never overlap, so this is a box raised from inside a box.
        return -1;
    }
    const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
    const std::string strHeader = pHelper->ToUTF8(alert.strHeader);
    const std::string strMessage = pHelper->ToUTF8(alert.strMessage);
    GtkWindow* pParent = s_fnParent ? s_fnParent() : nullptr;
    const GtkMessageType nType = MessageType(alert);
    // The texts are passed through "%s" because GTK takes a printf format here; a percent sign in
    // a header would otherwise be read as a conversion.
    GtkWidget* pDialog = gtk_message_dialog_new(
        pParent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        nType, GTK_BUTTONS_NONE, "%s", strHeader.c_str());
    if (const char* pszIcon = IconName(nType))
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(pDialog),
                                     gtk_image_new_from_icon_name(pszIcon, GTK_ICON_SIZE_DIALOG));
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_widget_show_all(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(pDialog)));
    }
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(pDialog), "%s", strMessage.c_str());
    gtk_window_set_title(GTK_WINDOW(pDialog), strHeader.c_str());
    // Added from the left: other, alternate, default.
    std::vector<std::string> vButtons;
    for (const std::wstring& strTitle : alert.vButtons)
    {
        vButtons.push_back(pHelper->ToUTF8(strTitle));
    }
    // At least one button must exist: response 0 is made the default and looked up for the focus
    // below.
    if (vButtons.empty())
    {
        vButtons.push_back("OK");
    }
    // The index doubles as the response id: three titles are added as 2, 1, 0, which puts the
    // default one last.
    for (std::size_t i = vButtons.size(); i-- > 0;)
    {
        gtk_dialog_add_button(GTK_DIALOG(pDialog), vButtons[i].c_str(), static_cast<int>(i));
    }
    gtk_dialog_set_default_response(GTK_DIALOG(pDialog), 0);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(pDialog), 0));

    // Set only while the dialog runs and cleared before it is destroyed, so Dismiss finds either a
    // live dialog or null.
    s_pShowing = pDialog;
    int nResponse = gtk_dialog_run(GTK_DIALOG(pDialog));
    s_pShowing = nullptr;
    gtk_widget_destroy(pDialog);
    // Escape and the window's close button both arrive as this negative id. With two or three
    // buttons the answer is 1, with one it is 0.
    if (nResponse == GTK_RESPONSE_DELETE_EVENT)
    {
        nResponse = vButtons.size() > 1 ? 1 : 0;
    }
    // Other negative ids, such as GTK_RESPONSE_NONE, and ids above 2 become 2.
    return nResponse >= 0 && nResponse <= QOV_PLAYER_ALERT_OTHER ? nResponse
                                                                 : QOV_PLAYER_ALERT_OTHER;
}

} // namespace

void CPlayerAlert::Install(CParent fnParent)
{
    s_fnParent = std::move(fnParent);
    CSystem::GetSingleton()->SetAlertPresenter(Present);
}

void CPlayerAlert::Dismiss()
{
    if (s_pShowing)
    {
        // Only ends the nested loop; Present then does the clean-up and returns the answer.
        gtk_dialog_response(GTK_DIALOG(s_pShowing), QOV_PLAYER_ALERT_OTHER);
    }
}
