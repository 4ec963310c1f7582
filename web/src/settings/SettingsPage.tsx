export function SettingsPage() {
  return (
    <main className="min-h-screen p-8">
      <h1 className="text-display-md">Quillory Settings</h1>
      <p className="text-body-md text-body mt-2">Settings will appear here.</p>
    </main>
  );
}
