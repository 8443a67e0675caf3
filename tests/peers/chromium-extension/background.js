// Driven by config.json beside this file (written by the peer test):
//   {"bar": [items], "other": [items]}  creates these trees, or
//   {"wait_for_import": true}           waits until an import filled the roots.
// An item is {"title", "url"} or {"title", "children": [items]}. Then every
// window is closed, so that the browser ends normally and writes its
// Bookmarks file.

const BAR_ID = "1";
const OTHER_ID = "2";

async function createItems(parentId, items) {
  for (const item of items) {
    if (item.children) {
      const folder = await chrome.bookmarks.create({parentId, title: item.title});
      await createItems(folder.id, item.children);
    } else {
      await chrome.bookmarks.create({parentId, title: item.title, url: item.url});
    }
  }
}

async function rootsHoldSomething() {
  const [root] = await chrome.bookmarks.getTree();
  return root.children.some((r) => r.children && r.children.length > 0);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function closeAllWindows() {
  for (const w of await chrome.windows.getAll()) {
    try {
      await chrome.windows.remove(w.id);
    } catch (e) {
      // Already gone.
    }
  }
}

async function run() {
  const config = await (await fetch(chrome.runtime.getURL("config.json"))).json();
  if (config.wait_for_import) {
    for (let i = 0; i < 100 && !(await rootsHoldSomething()); ++i) await sleep(200);
  } else {
    await createItems(BAR_ID, config.bar || []);
    await createItems(OTHER_ID, config.other || []);
  }
  // The store writes its file a moment after the last change; the normal
  // shutdown that closing the windows starts writes it at once as well.
  await sleep(500);
  await closeAllWindows();
}

run();
