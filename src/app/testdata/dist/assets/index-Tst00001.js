import "./vendor-Tst00002.js"; document.getElementById("root").textContent = "Tavelin";
