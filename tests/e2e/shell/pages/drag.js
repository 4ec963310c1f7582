// A press anywhere starts an operating-system drag of the window, as the overlay's pill does.
window.dragState = "idle";
document.addEventListener("mousedown", () => {
  window.dragState = "pending";
  window.invoke("plugin:window|start_dragging").then(
    () => { window.dragState = "released"; },
    (e) => { window.dragState = "error " + e; },
  );
});
