/*
 * Drives the file dialog from the page's side: a script in the web view posts a request, the test
 * finds the GTK dialog it opens, responds in the user's place and compares what the page gets
 * back. Every test starts from a freshly built and loaded app. A request stays pending while its
 * dialog is up, so sending it and reading its answer are separate steps.
 */
#include "shell/file_dialog.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "shell/support/gui.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

using json::Json;

// A JavaScript object literal with unquoted keys, not JSON, since it becomes part of a script run
// in the page.
constexpr const char* kCertificateRequest =
    "{title: 'Open', filterName: 'PEM Certificates', extensions: ['pem'], multiple: false,"
    " directory: false}";

bool admits(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  // GTK is told which fields of the info are filled in; here the filter has only the display name
  // to judge by.
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_ = build_app(TrayHost::Absent);
    ASSERT_NE(test_.app, nullptr);
    view_ = test_.view();
    ASSERT_TRUE(wait_for_load(view_));
  }

  // Returns without waiting, because the answer comes only after the test has responded to the
  // dialog.
  std::shared_ptr<Evaluation> request(std::string_view message) {
    return start_evaluate(view_, post_to_handler("openFileDialog", message));
  }

  Json answer(const std::shared_ptr<Evaluation>& pending) {
    EXPECT_TRUE(run_until([&] { return pending->done; }));
    // A missing result becomes a text, so it can't be mistaken for the null that a cancelled
    // dialog gives.
    return pending->result.value_or(Json("no answer"));
  }

  GtkFileChooserDialog* wait_for_dialog() {
    GtkFileChooserDialog* dialog = nullptr;
    // The condition stores what it finds, so the pointer from the last poll is returned; it is
    // null if no dialog came, which callers must check.
    EXPECT_TRUE(run_until([&] { return (dialog = shown_file_dialog()) != nullptr; }));
    return dialog;
  }

  // Members are destroyed in reverse order, so the app goes before the temporary home.
  TempHome home_;
  TestApp test_;
  WebKitWebView* view_ = nullptr;
};

TEST_F(FileDialogTest, OpensOneCertificateFileModalToTheWindow) {
  const auto certificate = home_.path() / "communicator.pem";
  std::ofstream(certificate) << "-----BEGIN CERTIFICATE-----\n";
  auto pending = request(kCertificateRequest);
  GtkFileChooserDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Open");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), test_.window().gtk_window());
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "PEM Certificates");
  EXPECT_TRUE(admits(filter, "host_certificate.pem"));
  EXPECT_TRUE(admits(filter, "HOST.PEM"));
  EXPECT_FALSE(admits(filter, "host.crt"));

  gtk_file_chooser_set_filename(chooser, certificate.c_str());
  // The chooser takes up the file name in the background while the main loop runs. Accepting
  // before it reads back could answer without the file.
  ASSERT_TRUE(run_until([&] {
    g_autofree char* chosen = gtk_file_chooser_get_filename(chooser);
    return chosen != nullptr && certificate == chosen;
  }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer(pending), Json(certificate.string()));
}

TEST_F(FileDialogTest, AnswersNullWhenCancelled) {
  auto pending = request(kCertificateRequest);
  GtkFileChooserDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(answer(pending), Json(nullptr));
  // A new request opens a new dialog.
  auto again = request(kCertificateRequest);
  dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  // GTK gives this response when the dialog's window is closed instead of a button being pressed;
  // the page gets the same null.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  EXPECT_EQ(answer(again), Json(nullptr));
}

TEST_F(FileDialogTest, RefusesASecondDialogWhileOneIsOpen) {
  auto first = request(kCertificateRequest);
  GtkFileChooserDialog* dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr);
  // The second request is answered while the first is still pending, and the first dialog can
  // still be cancelled normally afterwards.
  EXPECT_EQ(answer(request(kCertificateRequest)),
            Json::parse(R"({"rejected": "A file dialog is open already"})"));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(answer(first), Json(nullptr));
}

TEST_F(FileDialogTest, RejectsAMalformedRequestWithoutADialog) {
  const Json reply = answer(request("{filterName: 'PEM Certificates', extensions: ['p*']}"));
  ASSERT_TRUE(reply.contains("rejected")) << reply;
  EXPECT_TRUE(reply["rejected"].get<std::string>().starts_with("Malformed file dialog request: "));
  // Looked at only after the rejection has arrived, when the request has been dealt with.
  EXPECT_EQ(shown_file_dialog(), nullptr);
}

}  // namespace
}  // namespace tarnwell::testing
