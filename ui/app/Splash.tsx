export function Splash() {
  return (
    <div className="splash">
      <div className="logo">
        <span className="logo-dot" />
        <span>Corvessa</span>
      </div>
    </div>
  );
}
