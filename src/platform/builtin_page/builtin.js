// The page the program carries until the front end is built: it proves both bridges by
// showing the version that get_app_version answers.

async function invoke(cmd, args = {}) {
  let answer;
  const handler = window.webkit?.messageHandlers?.velmora;
  if (handler) {
    answer = JSON.parse(await handler.postMessage({ cmd, args }));
  } else {
    const token = document.querySelector('meta[name="velmora-bridge-token"]')?.content ?? "";
    const response = await fetch(`/ipc/${encodeURIComponent(cmd)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Velmora-Token": token },
      body: JSON.stringify(args),
    });
    answer = await response.json();
  }
  if ("reject" in answer) throw new Error(String(answer.reject));
  return answer.resolve;
}

const line = document.getElementById("version");
invoke("get_app_version")
  .then((version) => {
    line.textContent = `Sürüm ${version}`;
  })
  .catch((error) => {
    line.textContent = error.message;
    line.className = "error";
  });
