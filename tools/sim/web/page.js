// The booted device's page: the screen and hardware, the settings pane, the live trace and
// Record. Every action is a line of the scenario language, run on the device by /exec.
"use strict";

const $ = (selector) => document.querySelector(selector);
const kLongPress = 500;  // ms held for a long press
const kDragDistance = 10;  // points moved for a drag rather than a tap
let state = null;
let frame = 0;

// "text" as a scenario line writes it.
function quoted(text) {
  return '"' + String(text).replace(/[\\"]/g, (c) => "\\" + c) + '"';
}

function say(text) {
  $("#message").textContent = text || "";
}

async function answer(response) {
  const body = await response.json().catch(() => ({ code: 2, error: "no answer" }));
  say(body.error || "");
  return body;
}

async function exec(line) {
  return answer(await fetch("/exec", { method: "POST", body: line }));
}

// ---- The screen

let refreshing = false;
let again = false;
// Draws the screen and the panels anew; a request made meanwhile is run once it is done.
async function refresh() {
  if (refreshing) { again = true; return; }
  refreshing = true;
  try {
    do {
      again = false;
      const [stateResponse, picture] = await Promise.all([
        fetch("/state"), fetch("/screen.png?n=" + Date.now())]);
      state = await stateResponse.json();
      const url = URL.createObjectURL(await picture.blob());
      const img = $("#screen");
      await new Promise((done) => { img.onload = done; img.onerror = done; img.src = url; });
      img.style.width = img.naturalWidth / state.pictureScale + "px";
      URL.revokeObjectURL(url);
      showState();
      img.dataset.frame = String(++frame);
    } while (again);
  } finally {
    refreshing = false;
  }
}

function showState() {
  $("#build").textContent = `${state.model}, ${state.build} build, CPU ${state.cpu}`;
  $("#summary").textContent =
    `iOS ${state.ios} (${state.generation}), ${state.switcher ? "switcher shown" : "switcher hidden"}, ` +
    `front ${state.front || "none"}, ${state.locked ? "locked" : "unlocked"}` +
    (state.safeMode ? ", safe mode: no extension loaded" : "") +
    (state.controlCenter ? ", Control Center open" : "") +
    (state.settingsPage ? `, Settings: ${state.settingsPage}` : "") +
    (state.crashed ? ` — SpringBoard stopped: ${state.crashed}` : "");
  $("#lock").textContent = state.locked ? "Unlock" : "Lock";
  $("#alert").hidden = !state.alert;
  if (state.alert) {
    $("#alert-title").textContent = state.alert.title;
    $("#alert-message").textContent = state.alert.message;
  }
  $("#control-center-panel").hidden = !state.controlCenter;
  $("#switch-state").textContent = state.switch;
  $("#record").textContent = state.recording ? "Stop recording" : "Record";
  $("#record").classList.toggle("on", state.recording);
  showKeys();
  showApps();
}

// The point of the screen, in points, under a mouse event on the picture.
function screenPoint(event) {
  const img = $("#screen");
  const box = img.getBoundingClientRect();
  const points = img.naturalWidth / state.pictureScale;
  const scale = points / box.width;
  return { x: (event.clientX - box.left) * scale, y: (event.clientY - box.top) * scale };
}

let press = null;
$("#screen").addEventListener("mousedown", (event) => {
  if (state) press = { at: Date.now(), point: screenPoint(event), clientY: event.clientY };
});
$("#screen").addEventListener("mouseup", async (event) => {
  if (!press) return;
  const begun = press;
  press = null;
  const box = $("#screen").getBoundingClientRect();
  const fromBottom = box.bottom - begun.clientY < box.height * 0.08;
  if (fromBottom && begun.clientY - event.clientY > box.height * 0.15) {
    await exec("controlcenter show");
    return;
  }
  // A press that moved is a drag (a card swiped up quits its application); one that stayed
  // is a tap, or a hold when it lasted.
  const end = screenPoint(event);
  const dx = end.x - begun.point.x;
  const dy = end.y - begun.point.y;
  const touch = { x: begun.point.x, y: begun.point.y };
  if (Math.hypot(dx, dy) >= kDragDistance) Object.assign(touch, { dx, dy });
  else touch.hold = Date.now() - begun.at >= kLongPress;
  const body = await answer(await fetch("/touch", { method: "POST", body: JSON.stringify(touch) }));
  if (body.code === 0 && body.output.startsWith("nothing")) say(body.output.trim());
  // A text cell of Settings: the page asks for the text, and the line types it.
  const needsText = "needs text: ";
  if (body.code === 0 && body.output.startsWith(needsText)) {
    const text = window.prompt("Text for the cell:");
    if (text !== null) await exec(body.output.slice(needsText.length).trim() + " " + quoted(text));
  }
});
// The wheel scrolls a page of Settings.
$("#screen").addEventListener("wheel", (event) => {
  if (!state || !state.settingsPage) return;
  event.preventDefault();
  exec(event.deltaY > 0 ? "settings scroll down" : "settings scroll up");
}, { passive: false });

// ---- The hardware

let homeTimer = null;
$("#home").addEventListener("click", () => {
  clearTimeout(homeTimer);
  homeTimer = setTimeout(() => exec("app home"), 300);
});
$("#home").addEventListener("dblclick", () => {
  clearTimeout(homeTimer);
  exec("switcher show");
});
$("#lock").addEventListener("click", () => exec(state && state.locked ? "unlock" : "lock"));
$("#respring").addEventListener("click", () => exec("respring"));
$("#rotate").addEventListener("click", () => exec(
  state && state.orientation.startsWith("landscape") ? "orientation portrait" : "orientation landscape-left"));
$("#control-center").addEventListener("click", () =>
  exec(state && state.controlCenter ? "controlcenter hide" : "controlcenter show"));
$("#control-center-close").addEventListener("click", () => exec("controlcenter hide"));
$("#switch-tap").addEventListener("click", () => exec("switch tap"));
$("#switch-hold").addEventListener("click", () => exec("switch hold"));
$("#alert-ok").addEventListener("click", () => exec("alert ok"));

// ---- The settings pane

function valueControl(key) {
  const present = key.value !== null;
  if (key.type === "boolean") {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = key.value === true;
    box.addEventListener("change", () => exec(`prefs set ${key.key} ${box.checked}`));
    return box;
  }
  const field = document.createElement("input");
  field.type = key.type === "number" ? "number" : "text";
  if (key.type === "number") field.step = "any";
  field.value = present ? key.value : "";
  field.placeholder = key.missing;
  field.addEventListener("change", () => {
    if (field.value === "") return exec(`prefs remove ${key.key}`);
    const value = key.type === "number" ? String(Number(field.value)) : quoted(field.value);
    return exec(`prefs set ${key.key} ${value}`);
  });
  return field;
}

function showKeys() {
  const body = $("#keys tbody");
  // A field being typed in is not redrawn under the user's hands.
  const active = document.activeElement;
  if (active && body.contains(active) && (active.type === "text" || active.type === "number")) return;
  body.replaceChildren();
  for (const key of state.keys) {
    const row = body.insertRow();
    row.dataset.key = key.key;
    row.insertCell().textContent = key.key;
    row.insertCell().textContent = key.type;
    row.insertCell().textContent = key.missing;
    const cell = row.insertCell();
    cell.append(valueControl(key));
    if (key.value !== null) {
      const remove = document.createElement("button");
      remove.textContent = "×";
      remove.title = "remove the key";
      remove.addEventListener("click", () => exec(`prefs remove ${key.key}`));
      cell.append(" ", remove);
    }
    const meaning = body.insertRow().insertCell();
    meaning.colSpan = 4;
    meaning.className = "meaning";
    meaning.textContent = key.meaning;
  }
}

function button(text, line) {
  const made = document.createElement("button");
  made.textContent = text;
  made.addEventListener("click", () => exec(line));
  return made;
}

function showApps() {
  const body = $("#apps tbody");
  body.replaceChildren();
  for (const app of state.apps) {
    const row = body.insertRow();
    row.dataset.app = app.id;
    const keep = document.createElement("input");
    keep.type = "checkbox";
    keep.className = "keep";
    keep.checked = app.kept;
    keep.addEventListener("change", () =>
      exec(`prefs ${keep.checked ? "keep" : "unkeep"} ${app.id}`));
    row.insertCell().append(keep);
    row.insertCell().textContent = `${app.name} (${app.id})${app.running ? ", running" : ""}`;
    const actions = row.insertCell();
    actions.append(button("Launch", `app launch ${app.id}`));
    if (app.running) actions.append(" ", button("Quit", `app terminate ${app.id}`));
  }
}

$("#install").addEventListener("submit", async (event) => {
  event.preventDefault();
  const id = $("#install-id").value.trim();
  const name = $("#install-name").value.trim();
  const body = await exec(`app install ${id}` + (name ? " " + quoted(name) : ""));
  if (body.code === 0) { $("#install-id").value = ""; $("#install-name").value = ""; }
});

// ---- The trace and Record

// A field's value as the text trace prints it: the numbers that stand for names as the names,
// a text with a space or a quote between quotes, a list as [a,b].
const maskBits = ["flexible-left", "flexible-width", "flexible-right", "flexible-top",
  "flexible-height", "flexible-bottom"];
const orientations = ["unknown", "portrait", "upside-down", "landscape-right", "landscape-left"];
const switchStates = ["off", "on", "indeterminate"];

function maskNames(mask) {
  if (mask === 0) return "none";
  const names = maskBits.filter((name, bit) => mask & (1 << bit));
  if (mask & ~0x3f) names.push(String(mask & ~0x3f));
  return names.join("|");
}

function plainValue(value) {
  if (typeof value === "string")
    return value !== "" && !/[ \t"\\]/.test(value) ? value : quoted(value);
  if (Array.isArray(value)) return `[${value.map(plainValue).join(",")}]`;
  return JSON.stringify(value);
}

function readableValue(event, field, value) {
  if (Number.isInteger(value)) {
    if (field === "mask") return maskNames(value);
    if (field === "state" && event === "switch-applied") return switchStates[value] ?? String(value);
    if (field === "orientation") return orientations[value] ?? "unknown";
  }
  return plainValue(value);
}

function traceText(line) {
  const fields = Object.entries(line).filter(([key]) => key !== "t" && key !== "event")
    .map(([key, value]) => `${key}=${readableValue(line.event, key, value)}`);
  return `${line.t.toFixed(3)}  ${line.event}  ${fields.join("  ")}`;
}

function addTrace(text, kind) {
  const list = $("#trace");
  const item = document.createElement("li");
  item.textContent = text;
  item.className = kind;
  const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  list.append(item);
  if (atEnd) list.scrollTop = list.scrollHeight;
}

function sparedText(report) {
  const spared = report.spared.map((entry) => `${entry.app} (${entry.reasons.join(", ")})`);
  return `${report.t.toFixed(3)}  spared  ${spared.length ? spared.join("; ") : "none"}`;
}

$("#record").addEventListener("click", async () => {
  if (!state.recording) {
    await fetch("/record/start", { method: "POST" });
    $("#recording").hidden = true;
    $("#download").hidden = true;
  } else {
    const scenario = await (await fetch("/record/stop", { method: "POST" })).text();
    $("#recording").value = scenario;
    $("#recording").hidden = false;
    const link = $("#download");
    link.href = URL.createObjectURL(new Blob([scenario], { type: "text/plain" }));
    link.hidden = false;
  }
  refresh();
});

const feed = new EventSource("/events?from=0");
feed.addEventListener("trace", (event) => {
  const line = JSON.parse(event.data);
  addTrace(traceText(line), line.event);
});
feed.addEventListener("spared", (event) => addTrace(sparedText(JSON.parse(event.data)), "spared kill-report"));
feed.addEventListener("screen", () => refresh());
feed.addEventListener("open", () => refresh());
