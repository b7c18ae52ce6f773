/*
 * Plays the user's part in the front end: each function sends one or more page scripts through
 * step, compares the returned JSON with what the page should show, and saves pictures along the
 * way. The scripts wait for a visible result after acting, so the next step starts from a settled
 * page. Choosing a certificate is the exception to running one script at a time, because a native
 * dialog has to be answered while the click is under way. The expected group list is built from
 * served_groups, the same source that as_listed uses to judge the page's entries.
 */
#include "e2e/app/harness/user_steps.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "e2e/app/harness/file_dialog_answer.hpp"
#include "e2e/app/harness/page_driver.hpp"
#include "e2e/test_communicator_program/served_groups.hpp"
#include "shell/support/gui.hpp"

namespace tarnwell::testing::e2e {

using json::Json;

namespace {

// Taken as unsigned char, each byte formats as a number from 0 to 255 and yields exactly two
// digits: the bytes 0A FF give "0x0AFF".
std::string hex(const std::string& bytes) {
  std::string text = "0x";
  for (unsigned char byte : bytes) text += fmt::format("{:02X}", byte);
  return text;
}

// The click goes to the .enable-switch element, while the state is read from the control with the
// switch role. Waiting for a change rather than for a fixed value lets the same script switch on
// and off, and a click without effect ends in a timeout.
constexpr std::string_view kToggle = R"js(
const f = await form();
const sw = f.querySelector('[role="switch"]');
const was = sw.checked;
await click(f.querySelector('.enable-switch'), 'the switch');
await waitFor('the switch to turn', () => sw.checked !== was);
return sw.checked;
)js";

// The type helper appends to what the field holds, so the box's text must be empty beforehand for
// the Create entry to carry exactly args.host.
constexpr std::string_view kCreateHost = R"js(
const f = await form();
const box = control('Communicator Host');
await click(box, 'the host box');
type(box, args.host);
await chooseOption('Create "' + args.host + '"');
// The box shortens a long name in the middle; its form value is the whole name.
await waitFor('the host in the box',
              () => f.querySelector('input[name="communicatorHostname"]')?.value === args.host);
)js";

// Kept apart from the other scripts because its click brings up a dialog outside the page, which
// page script cannot reach.
constexpr std::string_view kOpenCertificateDialog = R"js(
await form();
await click(control('Communicator Cert'), 'the certificate button');
)js";

// Returns each entry as [name, identifier text, clipped], which as_listed reads by position. Both
// widths are whole numbers, so one pixel of rounding is allowed: a scrollWidth of 121 in a
// clientWidth of 120 passes, 122 counts as clipped. The entries are gathered before the click on
// the group, while the menu is open.
constexpr std::string_view kChooseGroup = R"js(
const f = await form();
const button = control('Communicator Cert');
// The button names the whole file to screen readers, and shortens it on the screen only to fit.
await waitFor('the file name on the button',
              () => button.querySelector('.visually-hidden')?.textContent === args.fileName);
// Shown, whole or shortened, left of the upload glyph, never under it.
const name = button.querySelector('.certificate-button__name').getBoundingClientRect();
const glyph = button.querySelector('.certificate-button__glyph').getBoundingClientRect();
if (name.right > glyph.left) throw new Error('the file name runs under the upload glyph');
const box = control('Group');
await waitFor('the group box to be enabled', () => !box.disabled);
await click(box, 'the group box');
const listed = await waitFor('the groups', () => {
  const entries = [...document.querySelectorAll('[role="option"]')].map((o) => {
    const id = o.querySelector('.group-select__id');
    return [o.querySelector('.group-select__name')?.textContent, id?.textContent,
            id !== null && id.scrollWidth > id.clientWidth + 1];
  });
  return entries.length > 0 ? entries : null;
});
const option = [...document.querySelectorAll('[role="option"]')].find(
    (o) => o.querySelector('.group-select__name')?.textContent === args.group);
await click(option, 'the group ' + args.group);
await waitFor('the group in the box',
              () => f.querySelector('.group-select__single-value .group-select__name')?.textContent === args.group);
return listed;
)js";

// Notifications close by themselves after 2 s, so every one that Apply brings is recorded as
// it appears rather than looked for afterwards.
constexpr std::string_view kApply = R"js(
const f = await form();
const earlier = new Set(document.querySelectorAll('.Toastify__toast'));
const seen = new Set();
const errors = new Set();
const record = () => {
  for (const t of document.querySelectorAll('.Toastify__toast')) {
    if (earlier.has(t)) continue;
    seen.add(t.textContent);
    if (t.classList.contains('Toastify__toast--error')) errors.add(t.textContent);
  }
};
const observer = new MutationObserver(record);
observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
try {
  await click(f.querySelector('.form__apply'), 'Apply');
  for (const text of args.notifications) {
    // One notification may tell several outcomes, a line each.
    await waitFor('the notification "' + text + '"',
                  () => (record(), [...seen].some((shown) => shown.includes(text))), 20000);
  }
} finally {
  observer.disconnect();
}
// Shown in full, not sliding in, when the page is looked at.
await waitFor('the notifications to settle', () => [...document.querySelectorAll('.Toastify__toast')]
    .every((t) => t.getAnimations().every((a) => a.playState !== 'running')));
if (errors.size > 0) throw new Error('error notifications: ' + [...errors].join(', '));
)js";

// The groups the page must list: the communicator's authentication groups, in its order, each
// with its shortened identifier.
Json listed_groups() {
  Json listed = Json::array();
  for (const auto& group : served_groups()) {
    // Groups of another key type are left out here, so the page listing one of them makes the
    // comparison fail.
    if (group.key_type != 1) continue;
    const std::string id = hex(group.identifier);
    // The first 10 characters are "0x" and four bytes, the last 10 are five bytes. An identifier
    // of 32 bytes, 66 characters in hex, thus becomes 10 + 3 + 10 = 23 characters.
    listed.push_back({group.name, id.substr(0, 10) + "..." + id.substr(id.size() - 10)});
  }
  return listed;
}

// The groups as the page lists them, each identifier as `listed_groups` names it when it is shown
// well: its shortened form, or, where that does not fit, the whole identifier cut once in the
// middle with both ends kept; never clipped at its edge. Otherwise as shown, marked.
Json as_listed(const Json& entries) {
  // Three bytes in UTF-8. The offsets below count bytes, so the text after the cut starts at cut
  // plus this size.
  constexpr std::string_view kEllipsis = "\u2026";
  Json listed = Json::array();
  for (const auto& entry : entries) {
    // A name or identifier that is not a string becomes empty text, so the entry fails the later
    // comparison instead of throwing here.
    const std::string name = entry[0].is_string() ? entry[0].get<std::string>() : "";
    const std::string text = entry[1].is_string() ? entry[1].get<std::string>() : "";
    const bool clipped = entry[2] == Json(true);
    std::string id;
    // The identifier is looked up by name, so the page's text is judged against what was served
    // and not against itself. An unknown name leaves id empty, which rules out a good result
    // below.
    for (const auto& group : served_groups()) {
      if (group.name == name) id = hex(group.identifier);
    }
    // 23 characters is the length of the shortened form itself, so nothing up to that length would
    // gain from it.
    const std::string shortened =
        id.size() > 23 ? id.substr(0, 10) + "..." + id.substr(id.size() - 10) : id;
    const auto cut = text.find(kEllipsis);
    // For the identifier "0x0123456789ABCDEF" the text "0x0123…CDEF" is accepted: the part before
    // the cut begins it and the part after ends it. A cut at either edge is refused, and so is a
    // second ellipsis, which would be left in the tail where only hex digits can match.
    const bool middle_cut =
        cut != std::string::npos && cut > 0 && cut + kEllipsis.size() < text.size() &&
        id.starts_with(text.substr(0, cut)) && id.ends_with(text.substr(cut + kEllipsis.size()));
    const bool well = !clipped && !id.empty() && (text == shortened || middle_cut);
    // A good middle cut is replaced by the shortened form, so the comparison holds at whatever
    // width the box has. Otherwise the page's own text stays, and the failure message then tells
    // what was on the screen.
    listed.push_back({name, well ? shortened : text + (clipped ? " (clipped)" : "")});
  }
  return listed;
}

// The certificate button names the chosen file.
std::string button_label(const std::filesystem::path& file) { return file.filename().string(); }

}  // namespace

void choose_certificate(Scenario& scenario, std::string_view name,
                        const std::filesystem::path& file) {
  std::printf("e2e: %.*s\n", static_cast<int>(name.size()), name.data());
  // Started and not awaited: the dialog must be answered while the script may still be busy with
  // the click, and waiting for its end first could block on a dialog that nobody closes.
  auto clicked = PageDriver(scenario.view).start(kOpenCertificateDialog);
  // A click that fails in the page brings no dialog either, so it too ends with this message once
  // the dialog wait is over.
  if (!choose_file_in_dialog(file)) fail(scenario, name, "no file dialog");
  if (!run_until([&] { return clicked->done; })) fail(scenario, name, "the click did not end");
  if (!clicked->result.has_value()) fail(scenario, name, clicked->result.error());
}

void fill_in_and_apply(Scenario& scenario, std::string_view page, const FormInput& input) {
  if (input.toggle) step(scenario, fmt::format("{}: switch", page), kToggle);
  // Host, certificate and group go in this order: the group script first waits for the
  // certificate's file name on the button, then for the group box to be enabled. With set_host
  // false all three stay as they are and input.group is not used.
  if (input.set_host) {
    step(scenario, fmt::format("{}: host", page), kCreateHost, {{"host", scenario.host}});
    choose_certificate(scenario, fmt::format("{}: certificate", page), scenario.ca_certificate);
    const Json listed =
        step(scenario, fmt::format("{}: group", page), kChooseGroup,
             {{"fileName", button_label(scenario.ca_certificate)}, {"group", input.group}});
    // Arrays compare element by element, so the groups must also come in the served order.
    expect(scenario, fmt::format("{}: the listed groups", page), as_listed(listed),
           listed_groups());
  }
  snapshot(scenario, fmt::format("{}-filled", page));
  // Notifications already on the page when the script starts are ignored, so a "Configuration
  // saved" left from an earlier Apply cannot satisfy this one.
  step(scenario, fmt::format("{}: apply", page), kApply, {{"notifications", input.notifications}});
  snapshot(scenario, fmt::format("{}-notified", page));
}

void check_start_page(Scenario& scenario) {
  const Json start = step(scenario, "webauthn: start", R"js(
const f = await form();
await waitFor('the WebAuthn heading', () => f.querySelector('h2').textContent === 'WebAuthn');
return {path: location.pathname, selected: document.querySelector('.menu__menu-item--selected')?.getAttribute('aria-label')};
)js");
  // The menu entry is known by its aria-label, "FIDO", which differs from the heading "WebAuthn"
  // awaited above.
  expect(scenario, "webauthn: start", start, {{"path", "/webauthn"}, {"selected", "FIDO"}});
  snapshot(scenario, "webauthn-empty");
}

void open_page(Scenario& scenario, std::string_view page, std::string_view menu_title,
               std::string_view heading) {
  // The heading is tested only when a single form is present: during a page change the previous
  // form could still be in the document, and its values would be read instead.
  const Json shown = step(scenario, fmt::format("{}: open", page), R"js(
const entry = document.querySelector('.menu__menu-item[aria-label="' + args.title + '"]');
await click(entry, 'the side menu entry ' + args.title);
await waitFor('the heading ' + args.heading, () => {
  const forms = document.querySelectorAll('.interface-configuration__form');
  return forms.length === 1 && forms[0].querySelector('h2').textContent === args.heading;
});
await waitFor('the tool menu', () => document.querySelector('.tool-menu__item--selected'));
return {
  path: location.pathname,
  selected: document.querySelector('.menu__menu-item--selected')?.getAttribute('aria-label'),
  tools: [...document.querySelectorAll('.tool-menu__item')].map((e) => e.textContent),
  selectedTool: document.querySelector('.tool-menu__item--selected').textContent,
};
)js",
                          {{"title", menu_title}, {"heading", heading}});
  // The tool list must be exactly "Any", so this can be used on a page only before tools are added
  // to it.
  expect(scenario, fmt::format("{}: the page", page), shown,
         {{"path", fmt::format("/{}", page)},
          {"selected", menu_title},
          {"tools", Json::array({"Any"})},
          {"selectedTool", "Any"}});
  snapshot(scenario, fmt::format("{}-empty", page));
}

void add_and_select_tool(Scenario& scenario, std::string_view tool) {
  // The new entry is found by its whole text, so one that merely contains the name does not count.
  // The closing form() waits until the page has one form again, ready for the next step.
  step(scenario, fmt::format("cryptoki: add {}", tool), R"js(
await click(document.querySelector('.tool-menu__add-button'), 'the add button');
const field = await waitFor('the focused new-tool field', () => {
  const input = document.querySelector('.tool-menu__new-tool-input');
  return document.activeElement === input ? input : null;
});
type(field, args.tool);
key(field, 'Enter');
const entry = await waitFor('the entry ' + args.tool,
    () => [...document.querySelectorAll('.tool-menu__item')].find((e) => e.textContent === args.tool));
await click(entry, 'the entry ' + args.tool);
await waitFor('the entry selected', () => entry.classList.contains('tool-menu__item--selected'));
await form();
)js",
       {{"tool", tool}});
}

// Has to run while "firefox" is already in the menu, as the last check expects "Any" and "firefox"
// to be left. The steps build on each other: the second types into the field that the first
// opened, and the fourth answers the dialog that the third brought up.
void add_and_remove_long_tool(Scenario& scenario) {
  constexpr std::string_view kLongTool = "a-very-long-tool-name-for-the-menu";
  // The hint is followed through aria-describedby, so the check also proves that the field is tied
  // to it for screen readers.
  const Json hint = step(scenario, "cryptoki: open the add field", R"js(
await click(document.querySelector('.tool-menu__add-button'), 'the add button');
const field = await waitFor('the focused new-tool field', () => {
  const input = document.querySelector('.tool-menu__new-tool-input');
  return document.activeElement === input ? input : null;
});
return [field.placeholder, document.getElementById(field.getAttribute('aria-describedby'))?.textContent];
)js");
  expect(scenario, "cryptoki: the add field's hint", hint,
         Json::array({"Tool name", "The program, e.g. firefox"}));
  snapshot(scenario, "cryptoki-new-tool-field");

  // The field is looked up again because each step is a script of its own and keeps no variables
  // from the one before.
  const Json added = step(scenario, "cryptoki: add a long tool", R"js(
const field = document.querySelector('.tool-menu__new-tool-input');
type(field, args.tool);
key(field, 'Enter');
const entry = await waitFor('the entry ' + args.tool,
    () => [...document.querySelectorAll('.tool-menu__item')].find((e) => e.textContent === args.tool));
await form();
return {selected: entry.classList.contains('tool-menu__item--selected'),
        mark: entry.parentElement.querySelector('.tool-menu__unsaved')?.textContent ?? null};
)js",
                          {{"tool", std::string(kLongTool)}});
  expect(scenario, "cryptoki: the long tool", added, {{"selected", true}, {"mark", "not saved"}});
  snapshot(scenario, "cryptoki-long-tool");

  // The name goes unescaped into an attribute selector, so it must hold no double quote or
  // backslash; kLongTool has only letters and hyphens.
  const Json asked = step(scenario, "cryptoki: ask to remove the long tool", R"js(
await click(document.querySelector('.tool-menu__remove[aria-label="Remove ' + args.tool + '"]'),
            'the remove control');
const dialog = await waitFor('the confirmation', () => document.querySelector('[role="alertdialog"]'));
return dialog.querySelector('h3').textContent;
)js",
                          {{"tool", std::string(kLongTool)}});
  expect(scenario, "cryptoki: the confirmation", asked,
         fmt::format("Remove \u201c{}\u201d?", kLongTool));
  snapshot(scenario, "cryptoki-remove-confirmation");

  // The button is searched for inside the dialog alone. Both the closed dialog and the vanished
  // entry are awaited, since the list could otherwise be read before the page has caught up.
  const Json left = step(scenario, "cryptoki: remove the long tool", R"js(
const remove = [...document.querySelectorAll('[role="alertdialog"] button')]
    .find((b) => b.textContent === 'Remove');
await click(remove, 'Remove');
await waitFor('the dialog to close', () => !document.querySelector('[role="alertdialog"]'));
await waitFor('the entry gone',
    () => ![...document.querySelectorAll('.tool-menu__item')].some((e) => e.textContent === args.tool));
await form();
return [...document.querySelectorAll('.tool-menu__item')].map((e) => e.textContent);
)js",
                         {{"tool", std::string(kLongTool)}});
  expect(scenario, "cryptoki: the tools left", left, Json::array({"Any", "firefox"}));
}

}  // namespace tarnwell::testing::e2e
