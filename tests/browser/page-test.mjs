// The booted device's page in Debian's headless Chromium: applications installed and launched,
// one kept, the switcher opened with a double press of Home, a click beside the kill button
// (nothing happens) and one on it (the others quit, the kept one stays), the device turned with
// the switcher open (the button keeps its corner) and back, a click on the kept one's card (it
// comes to the front), its card swiped up (it quits), a swipe up for Control Center, a click on
// our switch in it and Home closing it, Settings' pane with a switch turned on and an
// application kept from its list, which the next kill spares; all recorded, and the recording
// replayed by `run`, which must pass.
//
// node page-test.mjs SIMULATOR OUTPUT_DIR
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [simulator, output] = process.argv.slice(2);
mkdirSync(output, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), "ferrowick-page-"));
const environment = { ...process.env, XDG_STATE_HOME: scratch };

function fail(message) {
  throw new Error(message);
}

// The device process: booted on a port of its own, stopped whatever happens; setpriv ties it
// to this process, so that it goes even when this one is killed.
const device = spawn("setpriv",
  ["--pdeathsig", "KILL", simulator, "boot", "--port", "0", "--root", join(scratch, "root")],
  { env: environment, stdio: ["ignore", "pipe", "inherit"] });
const stopDevice = () => { if (device.exitCode === null) device.kill("SIGKILL"); };
process.on("exit", stopDevice);

// The boot's deadline is cleared once the device serves: a pending timer would hold the test's
// process for the whole 60 s.
const address = await new Promise((found, failed) => {
  let seen = "";
  const deadline = setTimeout(() => failed(new Error("the device did not boot in 60 s")), 60000);
  device.stdout.on("data", (data) => {
    seen += data;
    const booted = seen.match(/Booted iOS \S+ at (http:\/\/127\.0\.0\.1:\d+)/);
    if (booted) {
      clearTimeout(deadline);
      found(booted[1]);
    }
  });
  device.on("exit", (code) => failed(new Error(`the device ended before it served (${code})`)));
});

async function deviceState() {
  return (await fetch(address + "/state")).json();
}

const browserFlags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
if (process.getuid && process.getuid() === 0) browserFlags.push("--no-sandbox");
const context = await chromium.launchPersistentContext(join(scratch, "profile"), {
  executablePath: "/usr/bin/chromium", headless: true, args: browserFlags,
});

try {
  const page = context.pages()[0] || await context.newPage();
  // Each wait only bounds a hang: a loaded machine under the sanitizers is slow.
  page.setDefaultTimeout(60000);
  await page.goto(address);
  await page.waitForSelector("#screen[data-frame]");

  // Waits until the page has drawn a state in which `check` holds.
  const drawn = (check, argument) => page.waitForFunction(check, argument);

  await page.click("#record");
  await drawn(() => document.querySelector("#record").textContent === "Stop recording");

  const apps = [["com.example.mail", "Mail"], ["com.example.notes", "Notes"],
    ["com.example.maps", "Maps"]];
  for (const [id, name] of apps) {
    await page.fill("#install-id", id);
    await page.fill("#install-name", name);
    await page.click("#install button");
    await page.waitForSelector(`#apps tr[data-app="${id}"]`);
    await page.click(`#apps tr[data-app="${id}"] button:text("Launch")`);
    await drawn((app) => document.querySelector("#summary").textContent.includes(`front ${app}`), id);
  }
  // Clicks, not check(): the panels are redrawn after every event, and a redrawn box is a new
  // element; the device's own state, drawn again, says whether the click took.
  await page.click('#keys tr[data-key="enable"] input');
  await drawn(() => document.querySelector('#keys tr[data-key="enable"] input').checked);
  await page.click('#apps tr[data-app="com.example.notes"] input.keep');
  await drawn(() => document.querySelector('#apps tr[data-app="com.example.notes"] input.keep').checked);

  await page.dblclick("#home");
  await drawn(() => document.querySelector("#summary").textContent.includes("switcher shown"));
  if (await page.evaluate(() => String(window.getSelection())) !== "")
    fail("a double click on Home selected the page's text");
  // Every button fits its label, and the install form its panel.
  const overflowing = await page.evaluate(() => [...document.querySelectorAll("button")]
    .filter((button) => button.offsetParent && button.scrollWidth > button.clientWidth)
    .map((button) => button.textContent));
  if (overflowing.length) fail("labels overflow their buttons: " + overflowing.join(", "));
  const formOut = await page.evaluate(() => document.querySelector("#install").getBoundingClientRect().right >
    document.querySelector("#settings").getBoundingClientRect().right);
  if (formOut) fail("the install form overflows its panel");
  const before = await deviceState();
  if (before.running.length !== 3) fail("expected three running applications: " + before.running);
  const kill = before.buttons.find((button) => button.kind === "kill");
  if (!kill) fail("no kill button in the switcher: " + JSON.stringify(before.buttons));
  const [x, y, width, height] = kill.frame;
  const pictureBefore = await page.locator("#screen").screenshot({ path: join(output, "page-switcher-before.png") });

  // Beside the button: nothing to touch, nothing quit.
  await page.click("#screen", { position: { x: x - 2, y: y + height / 2 } });
  await drawn(() => document.querySelector("#message").textContent.includes("nothing to touch"));
  if ((await deviceState()).running.length !== 3) fail("a click beside the kill button quit something");

  await page.click("#screen", { position: { x: x + width / 2, y: y + height / 2 } });
  await drawn(() => [...document.querySelectorAll("#trace li.app-quit")].length >= 2);
  await drawn(() => document.querySelector("#trace li.kill-report") !== null);
  const after = await deviceState();
  const quitLines = await page.locator("#trace li.app-quit").allTextContents();
  for (const quit of ["com.example.mail", "com.example.maps"]) {
    if (!quitLines.some((line) => line.includes(quit))) fail(`no app-quit line for ${quit}`);
  }
  if (!after.running.includes("com.example.notes")) fail("the kept application was quit");
  if (after.running.includes("com.example.mail")) fail("Mail was not quit");
  const added = await page.locator("#trace li.button-added").first().textContent();
  if (!added.includes("mask=flexible-left|flexible-top")) fail("the trace shows a raw mask: " + added);
  const spared = await page.locator("#trace li.kill-report").first().textContent();
  if (!spared.includes("com.example.notes (kept)")) fail("the spared line misses Notes: " + spared);

  const frameAfter = await page.locator("#screen").getAttribute("data-frame");
  await drawn((frame) => Number(document.querySelector("#screen").dataset.frame) >= Number(frame), frameAfter);
  const pictureAfter = await page.locator("#screen").screenshot({ path: join(output, "page-switcher-after.png") });
  if (pictureBefore.equals(pictureAfter)) fail("the picture did not change after the kill");
  await page.screenshot({ path: join(output, "page.png"), fullPage: true });

  // Turned with the switcher open, the kill button keeps its corner of the screen as it is held.
  await page.click("#rotate");
  await drawn(() => document.querySelector("#screen").style.width === "568px");
  const turned = (await deviceState()).buttons.find((button) => button.kind === "kill");
  if (!turned || turned.frame.join() !== "539,289,29,31") fail("the kill button left its corner: " + JSON.stringify(turned));
  await page.locator("#screen").screenshot({ path: join(output, "page-switcher-landscape.png") });
  await page.click("#rotate");
  await drawn(() => document.querySelector("#screen").style.width === "320px");

  // A click on a card opens its application, through the switcher's item tap.
  const cardOf = async (app) => {
    const views = (await deviceState()).touchables;
    const card = views.find((view) => view.view === "card" && view.app === app);
    if (!card) fail(`no card for ${app}: ` + JSON.stringify(views));
    const [left, top, cardWidth, cardHeight] = card.frame;
    return { x: left + cardWidth / 2, y: top + cardHeight / 2 };
  };
  const notes = await cardOf("com.example.notes");
  await page.click("#screen", { position: notes });
  await drawn(() => document.querySelector("#summary").textContent
    .includes("switcher hidden, front com.example.notes"));

  // A card dragged up quits its application.
  await page.dblclick("#home");
  await drawn(() => document.querySelector("#summary").textContent.includes("switcher shown"));
  const swiped = await cardOf("com.example.notes");
  const screenBox = await page.locator("#screen").boundingBox();
  await page.mouse.move(screenBox.x + swiped.x, screenBox.y + swiped.y);
  await page.mouse.down();
  await page.mouse.move(screenBox.x + swiped.x, screenBox.y + swiped.y - 150, { steps: 5 });
  await page.mouse.up();
  await drawn(() => [...document.querySelectorAll("#trace li.app-quit")]
    .some((line) => line.textContent.includes("com.example.notes")));
  if ((await deviceState()).running.length !== 0) fail("the swipe did not quit Notes");

  // A swipe up from the screen's bottom edge opens Control Center, with the switch in it.
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height - 3);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await drawn(() => !document.querySelector("#control-center-panel").hidden);
  if ((await deviceState()).controlCenter !== true) fail("the swipe did not open Control Center");
  await drawn(() => document.querySelector("#summary").textContent.includes("Control Center open"));

  // Our switch on the picture, the sixth of Control Center's row (in points: the picture is
  // shown at point size): with the extension on, its tap is the kill. Home then closes Control
  // Center and nothing else; a second press closes the switcher under it.
  await page.click("#screen", { position: { x: 293, y: 215 } });
  await drawn(() => document.querySelector("#trace li.switch-applied") !== null);
  await page.click("#home");
  await drawn(() => !document.querySelector("#summary").textContent.includes("Control Center open"));
  const homeLines = await page.locator("#trace li.control-center-dismissed").allTextContents();
  if (!homeLines.some((line) => line.includes("by=home"))) fail("Home did not close Control Center");
  if ((await deviceState()).switcher !== true) fail("Home closed the switcher with Control Center");
  await page.click("#home");
  await drawn(() => document.querySelector("#summary").textContent.includes("switcher hidden"));

  // Settings, Ferrowick: a switch turned on and an application kept from the list, by clicks on
  // the picture (rows in points: the entry at 410, AutoHide at 383, the list's link at 240, the
  // list's first application, Mail, at 141).
  await page.evaluate(() => exec("settings open"));
  await drawn(() => document.querySelector("#summary").textContent.includes("Settings: Settings"));
  const clickRow = async (y, title) => {
    await page.click("#screen", { position: { x: 160, y } });
    if (title) await drawn((t) => document.querySelector("#summary").textContent.includes(`Settings: ${t}`), title);
  };
  await clickRow(410, "Ferrowick");
  await clickRow(383);
  await drawn(() => document.querySelector('#keys tr[data-key="AutoHide"] input').checked);
  await clickRow(240, "Kept applications");
  await clickRow(141);
  await drawn(() => document.querySelector('#apps tr[data-app="com.example.mail"] input.keep').checked);
  await page.click('#apps tr[data-app="com.example.mail"] button:text("Launch")');
  await drawn(() => document.querySelector("#summary").textContent.includes("front com.example.mail"));
  await page.dblclick("#home");
  await drawn(() => document.querySelector("#summary").textContent.includes("switcher shown"));
  const keptKill = (await deviceState()).buttons.find((button) => button.kind === "kill");
  if (!keptKill) fail("no kill button for the second kill");
  const [kx, ky, kw, kh] = keptKill.frame;
  await page.click("#screen", { position: { x: kx + kw / 2, y: ky + kh / 2 } });
  await drawn(() => document.querySelector("#summary").textContent.includes("switcher hidden"));
  if (!(await deviceState()).running.includes("com.example.mail")) fail("Mail, kept in Settings, was quit");

  await page.click("#record");
  await drawn(() => !document.querySelector("#recording").hidden);
  const recording = await page.locator("#recording").inputValue();
  const scenario = join(output, "recorded.scn");
  writeFileSync(scenario, recording);
  if (!recording.includes("tap kill") || !recording.includes("expect quit")) fail("the recording misses the kill:\n" + recording);
  if (!recording.includes("\nswipe ")) fail("the recording misses the swipe:\n" + recording);

  const replay = spawnSync(simulator, ["run", scenario], { env: environment, encoding: "utf8" });
  if (replay.status !== 0) fail(`the replay failed (${replay.status}):\n${replay.stdout}\n${replay.stderr}`);
  console.log("the page killed by clicking, and the recording replays: " + scenario);
} catch (failure) {
  const page = context.pages()[0];
  if (page) await page.screenshot({ path: join(output, "failure.png"), fullPage: true }).catch(() => {});
  throw failure;
} finally {
  await context.close();
  stopDevice();
  rmSync(scratch, { recursive: true, force: true });
}
